#!/usr/bin/env bash
# The x86-64-v3 build of the circuit model is what circuit/CMakeLists.txt says:
# it fuses no multiply and add into one rounding (no FMA instruction, whatever
# the optimiser pairs), it does use the wider instructions (else the flags did
# not reach it), and every symbol it defines names its own namespace, so that
# nothing of it can stand in for the baseline build's at link time. The
# baseline build, in turn, uses no AVX instruction, so it runs on every x86-64
# processor.
# Usage: v3-build-check.sh <objdump> <nm> <baseline archive> <v3 archive>
set -uo pipefail

objdump=${1:?usage: v3-build-check.sh <objdump> <nm> <baseline archive> <v3 archive>}
nm=${2:?} baseline=${3:?} v3=${4:?}

fail() { echo "FAIL: $*" >&2; exit 1; }

v3_code=$("$objdump" -d --no-show-raw-insn "$v3") || fail "cannot disassemble $v3"
fused=$(grep -E '\svf(n)?m(add|sub)' <<<"$v3_code")
[ -z "$fused" ] || fail "the x86-64-v3 build fuses multiplies and adds:
$(head -20 <<<"$fused")"
grep -q '%ymm' <<<"$v3_code" || fail "the x86-64-v3 build uses no AVX register: was it compiled for x86-64-v3?"

baseline_code=$("$objdump" -d --no-show-raw-insn "$baseline") || fail "cannot disassemble $baseline"
! grep -qE '%[yz]mm|\sv(add|sub|mul|div|mov)[a-z]*\s' <<<"$baseline_code" || fail "the baseline build uses AVX instructions"

# A pointer to the C++ runtime's exception personality routine is the same for
# every object of every build.
symbols=$("$nm" -C --defined-only "$v3") || fail "cannot read the symbols of $v3"
foreign=$(awk '$2 ~ /^[A-Z]$/ { $1 = ""; $2 = ""; print substr ($0, 3) }' <<<"$symbols" \
          | grep -v 'tovek_v3::' | grep -vx 'DW.ref.__gxx_personality_v0')
[ -z "$foreign" ] || fail "the x86-64-v3 build defines symbols outside its namespace, which the baseline build can share:
$(head -20 <<<"$foreign")"

echo "the x86-64-v3 build fuses nothing and keeps to its namespace; the baseline build uses no AVX instruction"
