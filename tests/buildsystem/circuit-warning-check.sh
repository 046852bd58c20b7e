#!/usr/bin/env bash
# The circuit library (both its builds and the choice between them), its
# generated sources and the generator compile with -Wconversion and
# -Wsign-conversion and print no warning: every source of theirs is compiled
# again with the build's own command.
# Usage: circuit-warning-check.sh <ninja> <build folder>
set -uo pipefail

ninja=${1:?usage: circuit-warning-check.sh <ninja> <build folder>}
build_dir=${2:?}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

objects=$("$ninja" -C "$build_dir" -t targets all | grep -oE '^[^:]*/(tovek_circuit|tovek_circuit_structure|tovek_circuit_v3|tovek_circuit_for_core|tovek_solver_generator)\.dir/[^:]*\.cpp\.o') \
    || fail "the build has no objects of the circuit library"

n=0
for object in $objects; do
    n=$((n + 1))
    command=$("$ninja" -C "$build_dir" -t commands -s "$object") || fail "ninja gives no command for $object"
    for flag in -Wconversion -Wsign-conversion -ffp-contract=off; do
        grep -qF -- " $flag " <<<"$command " || fail "$object is compiled without $flag"
    done
    command=${command//"$object"/"$scratch/$n.o"}
    (cd "$build_dir" && sh -c "$command" >"$scratch/$n.log" 2>&1; echo $? >"$scratch/$n.status") &
done
wait

for i in $(seq 1 "$n"); do
    [ "$(cat "$scratch/$i.status")" = 0 ] || fail "a circuit source did not compile: $(cat "$scratch/$i.log")"
    ! grep -q 'warning:' "$scratch/$i.log" || fail "a circuit source compiles with warnings: $(cat "$scratch/$i.log")"
done

echo "$n circuit sources compile without a warning under -Wconversion and -Wsign-conversion."
