#!/bin/sh
# Runs a win32 program under wine, quietly and without any first-start dialogs.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
exec wine "$@"
