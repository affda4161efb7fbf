#!/usr/bin/env bash
# Follows the README's "A forwarding pass on your own data folder" word for
# word: its commands are copied out of the README into a script and run by a
# new user (a fresh HOME, no locale) in a copy of the source tree whose build/
# is the finished build. Python's email package then reads the stored mail.
# Usage: readme_walkthrough.sh README.md BUILD_DIR
set -euo pipefail
readme=$1
build=$(cd "$2" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/readme-walkthrough.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/tree" "$work/tmp"
ln -s "$build" "$work/tree/build"

# The section's code blocks (indented by four spaces), in order.
awk '/^### A forwarding pass on your own data folder/ { inside = 1; next }
     inside && /^##/ { exit }
     inside && /^    / { print substr($0, 5) }' "$readme" > "$work/commands.sh"
if ! grep -q PARVANEMAIN "$work/commands.sh"; then
  echo "the README section has no PARVANEMAIN command" >&2
  exit 1
fi

status=0
(
  cd "$work/tree"
  env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$work/home" TMPDIR="$work/tmp" \
    MIRETO_PWD_BLOCK="/parvane-walkthrough-$$" bash -e "$work/commands.sh"
) > "$work/output.txt" 2>&1 || status=$?
cat "$work/output.txt"
if [ "$status" -ne 0 ]; then
  echo "the README's commands failed with status $status" >&2
  exit 1
fi

/usr/bin/python3 - "$work/home/mail/forwarded" <<'PY'
import email, email.policy, os, sys
folder = sys.argv[1]
names = os.listdir(folder)
assert len(names) == 1 and names[0].startswith("m$~") and names[0].endswith(".eml"), names
with open(os.path.join(folder, names[0]), "rb") as f:
    message = email.message_from_binary_file(f, policy=email.policy.default)
assert not message.defects, message.defects
assert message["Subject"] == "Lunch", message["Subject"]
body = message.get_body(preferencelist=("plain",)).get_content()
assert "Noon at the usual place." in body, body
print("stored and read back:", names[0], "Subject:", message["Subject"])
PY
