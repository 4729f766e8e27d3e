#!/bin/sh
# SPDX-License-Identifier: Zlib
# Installs what scripts/web.sh and scripts/web-test.sh need on a Debian
# machine: emscripten (with the node-* packages its tools load), Node and
# npm, and Chromium for the page's tests. npm packages (puppeteer-core) are
# installed by scripts/web-test.sh into its own folder.
set -eu
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
packages="emscripten node-acorn nodejs chromium"
# A Node from elsewhere brings its own npm; Debian's npm would conflict with it.
if ! command -v npm >/dev/null; then packages="$packages npm"; fi
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $packages >/dev/null
