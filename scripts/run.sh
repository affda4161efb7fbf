#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs real forwarding passes
# on the embedded default: nsfstub makes a sample Notes data folder whose
# mailbox holds Japanese text, attachments, rich text with pictures and a MIME
# mail; PARVANEMAIN forwards it once into an eml folder (and to an SMTP server
# when SMTP_HOST is set, e.g. SMTP_HOST=127.0.0.1 SMTP_PORT=2525) and once into
# an mbox file; the stored mails are listed with their subjects and attachments.
# The sample folder is kept and its path printed. The script exits non-zero
# when a run of PARVANEMAIN failed (its line on stderr says why).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The same build as CI's (line tables only: enough for stack traces, and a
# faster build), so that CI's script after this one only checks it is current.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
cmake --build build -j "$(nproc)"

bin=$PWD/build/bin
nsfstub=$PWD/build/platform/notesapi/nsfstub
sample=$(mktemp -d "${TMPDIR:-/tmp}/parvane-sample.XXXXXX")
data=$sample/notesdata
export PARVANE_REGISTRY=$sample/registry.ini

# The sample mailbox.
cat > "$sample/plain.eml" <<'MAIL'
From: Hanako Sato <hanako@acme.example>
To: taro@acme.example
Subject: =?UTF-8?B?6YCx5aCx44Gu44GK55+l44KJ44Gb?=
Message-ID: <1@acme.example>

今週の作業は予定どおり終わりました。
.
From the team, with thanks.
MAIL
cat > "$sample/mime.eml" <<'MAIL'
From: Hanako Sato <hanako@acme.example>
To: taro@acme.example
Subject: Notes file
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="sep"

--sep
Content-Type: text/plain; charset=us-ascii

Here it is.
--sep
Content-Type: text/csv; name="notes.csv"
Content-Transfer-Encoding: base64

YSxiCjEsMgo=
--sep--
MAIL
"$nsfstub" --data "$data" init 'CN=Taro Yamada/O=Acme'
"$nsfstub" --data "$data" add-person names.nsf 'CN=Hanako Sato/O=Acme' hanako@acme.example '佐藤 花子' >/dev/null
for mail in plain mime; do
  echo "$mail.eml imported as note ID $("$nsfstub" --data "$data" import-eml mail/user.nsf "$sample/$mail.eml")"
done
echo "rich-text sample added as note ID $("$nsfstub" --data "$data" add-sample mail/user.nsf)"

# One program folder (PARVANE_HOME) per storage format, each with its own
# PARVANE.ini and list of forwarded documents; documents are left unread so
# the second folder forwards them too.
failed=0
forward() {
  local format=$1 number=$2 smtp=0
  local home=$sample/$format-home
  mkdir -p "$home" "$sample/$format"
  if [ "$format" = eml ] && [ -n "${SMTP_HOST:-}" ]; then smtp=1; fi
  # PARVANE.ini is CP932 text.
  iconv -f UTF-8 -t CP932 > "$home/PARVANE.ini" <<INI
[設定]
MAILDBSELECT=1
MAILBOX=1
FORMAT=$number
MAILBOXPATH="$sample/$format"
保存時拡張子="$format"
SMTP=$smtp
SMTPHOST="${SMTP_HOST:-}"
SMTPPORT="${SMTP_PORT:-25}"
MAILFROM="parvane@acme.example"
RCPTTOS.Count=1
RCPTTOS.0="taro@example.com"
転送済み文書を記憶して再転送しない=1
転送済み文書を既読にする=0
[DEBUG]
LOG=1
INI
  echo "== PARVANEMAIN: $format into $sample/$format"
  local status=0
  PARVANE_HOME=$home "$bin/PARVANEMAIN" "$data/notes.ini" || status=$?
  echo "exit status $status (trace log, CP932: $home/debug$(date +%d).log)"
  if [ "$status" -ne 0 ]; then failed=1; fi
  if [ "$smtp" = 1 ]; then
    # Each mail's "." answered by 250 in the trace log is a mail the server took.
    /usr/bin/python3 - "$home/debug$(date +%d).log" "$SMTP_HOST" <<'PY'
import csv, sys
accepted, after_dot = 0, False
with open(sys.argv[1], encoding="cp932", newline="") as log:
    for row in csv.reader(log):
        if len(row) < 5 or row[3] != "SMTP":
            continue
        if row[4] == "(DATA)=.":
            after_dot = True
        elif row[4].startswith("(result)=") and after_dot:
            accepted += row[4].startswith("(result)=250")
            after_dot = False
print("the SMTP server %s accepted %d mail(s)" % (sys.argv[2], accepted))
PY
  fi
}
forward eml 0
forward mbox 1

/usr/bin/python3 - "$sample" <<'PY'
import email, email.policy, glob, mailbox, os, sys
sample = sys.argv[1]
def show(name, message):
    names = [p.get_filename() for p in message.walk() if p.get_filename()]
    print("  %-22s %s%s" % (name, message["Subject"], "  [" + ", ".join(names) + "]" if names else ""))
for path in sorted(glob.glob(os.path.join(sample, "eml", "*"))):
    with open(path, "rb") as f:
        show(os.path.basename(path), email.message_from_binary_file(f, policy=email.policy.default))
for path in sorted(glob.glob(os.path.join(sample, "mbox", "*"))):
    box = mailbox.mbox(path, create=False)
    for key in box.keys():
        show("%s #%d" % (os.path.basename(path), key + 1),
             email.message_from_bytes(box.get_bytes(key), policy=email.policy.default))
PY
echo "The sample is kept in $sample"
if [ "$failed" -ne 0 ]; then
  echo "a run of PARVANEMAIN failed: see its line above and its trace log" >&2
  exit 1
fi
