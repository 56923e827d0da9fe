#!/usr/bin/env bash
# The camera pairs find is tested and benchmarked on, and their scorer
# (tests/e2e/support/camera_pair_checks.py): the same seed gives the same
# files, each planted change lies in the frames where the truth says, hot
# pixels sit at the same pixels of both frames, and the scorer counts found,
# wrong kind, missed and other rows as it should. Skipped when
# /usr/bin/python3 lacks numpy, scipy, astropy or skimage.
source "$(dirname "$0")/support/e2e_common.bash"
PY=/usr/bin/python3
if ! $PY -c 'import numpy, scipy, astropy, skimage' 2>/dev/null; then
  echo "SKIP: $PY lacks numpy, scipy, astropy or skimage (make setup-test)"
  exit $SKIP_STATUS
fi
$PY "$(dirname "$0")/support/camera_pair_checks.py" "$WORK" >"$WORK/checks" 2>&1 || {
  cat "$WORK/checks" >&2
  exit 1
}
echo "camera_pair_tools: ok"
