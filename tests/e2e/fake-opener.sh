#!/bin/sh
# Stands in for the desktop's URL handler in the end-to-end tests: records its
# arguments, one call per line.
printf '%s\n' "$*" >> "${QT_E2E_OPENER_LOG:?}"
