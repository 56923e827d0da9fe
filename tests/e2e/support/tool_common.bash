# Shared by the end-to-end scripts that run kestrova-tool and no program:
# e2e_common.bash, the tool as $TOOL, the Python with the science packages
# as $PY, and a fail that says what without a screen.
source "$(dirname "${BASH_SOURCE[0]}")/e2e_common.bash"
TOOL="$BUILD/kestrova-tool"
PY=/usr/bin/python3
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[ -x "$TOOL" ] || fail "no tool at $TOOL"

# Ends the script as skipped unless $PY has numpy, scipy, astropy and skimage
# and, when given, the file $1 (described as $2) can be read.
skip_without_science_python() {
  if ! $PY -c 'import numpy, scipy, astropy, skimage' 2>/dev/null || { [ $# -gt 0 ] && [ ! -r "$1" ]; }; then
    echo "SKIP: $PY lacks numpy, scipy, astropy or skimage${2:+, or $2 is missing} (make setup-test)"
    exit $SKIP_STATUS
  fi
}
