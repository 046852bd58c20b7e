#!/usr/bin/env bash
# Installs what is missing, builds both deliverables (the VST3 plug-in and the
# standalone program) and starts the standalone program.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-dependencies.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$(nproc)" --target ZarvoTovek_VST3 ZarvoTovek_Standalone

artefacts=build/processor/ZarvoTovek_artefacts/Release
echo "VST3 plug-in:       $artefacts/VST3/Zarvo Tovek.vst3"
echo "Standalone program: $artefacts/Standalone/Zarvo Tovek"

if [ -z "${DISPLAY:-}" ]; then
    echo "No display: the standalone program needs an X display (DISPLAY is not set), so it was built but not started." >&2
    exit 1
fi
if ! xdpyinfo >/dev/null 2>&1; then
    echo "No display: cannot open the X display '$DISPLAY', so the standalone program was built but not started." >&2
    exit 1
fi
exec "$artefacts/Standalone/Zarvo Tovek"
