#!/usr/bin/env bash
# Sets everything up (packages, build), then runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
ctest --test-dir build --output-on-failure -j "$(nproc)" "$@"
