#!/bin/sh
# WebKitWebDriver starts this in the app's place: it runs the app and records how the app ended, which
# the driver would otherwise keep to itself (the exit status, or 128 + the signal that killed it).
"$VISTALOOM_E2E_APP" "$@"
status=$?
echo "$status" >"$VISTALOOM_E2E_EXIT_FILE.part" && mv "$VISTALOOM_E2E_EXIT_FILE.part" "$VISTALOOM_E2E_EXIT_FILE"
exit "$status"
