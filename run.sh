#!/usr/bin/env bash
# Installs what is missing, builds both deliverables (the VST3 plug-in and the
# standalone program) and the offline host, and starts the standalone program.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-dependencies.sh
bash scripts/build.sh ZarvoTovek_VST3 ZarvoTovek_Standalone tovek_render

artefacts=build/processor/ZarvoTovek_artefacts/Release
echo "VST3 plug-in:       $artefacts/VST3/Zarvo Tovek.vst3"
echo "Standalone program: $artefacts/Standalone/Zarvo Tovek"
echo "Offline host:       build/tools/tovek_render"

if [ -z "${DISPLAY:-}" ]; then
    echo "No display: the standalone program needs an X display (DISPLAY is not set), so it was built but not started." >&2
    exit 1
fi
if ! xdpyinfo >/dev/null 2>&1; then
    echo "No display: cannot open the X display '$DISPLAY', so the standalone program was built but not started." >&2
    exit 1
fi
exec "$artefacts/Standalone/Zarvo Tovek"
