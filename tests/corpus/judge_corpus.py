"""Judges the mails PARVANEMAIN made of a corpus of source mails with readers
no one here wrote, and prints every difference between what a reader sees in
a source and what it sees in the forwarded mail, with its verdict.

    python3 judge_corpus.py MANIFEST.json

The manifest names the sources (file, universal ID of the document it was
imported into), the forwarded mails of the three runs (eml files, the mbox
file, the mails the SMTP server received), gmime_dump, the verdict list and a
work folder. Each reader is asked about the source and about each forwarded
copy in the same way, and the two answers are compared:

- Python's email (policy=default), on every copy: subject, addresses,
  Message-ID, date, the leaf parts (type, name, decoded bytes or text) and
  the defects it finds (a defect the source did not have is a difference);
- GMime (gmime_dump), on every copy: subject, addresses, parts, texts;
- Dovecot IMAP over a Maildir of the mails the SMTP server received, through
  imaplib: ENVELOPE, BODYSTRUCTURE and each part fetched decoded (BINARY);
- formail and mutt (batch, on a terminal of their own) over the mbox file:
  one message per mail, mutt's decoded subjects and texts;
- strict iconv: every text part of every copy decodes by its charset label.

A difference is "ours" unless a line of the verdict list explains it
(SOURCE-GLOB READER FIELD verdict text) or the source itself could not be
read strictly the way the copy can. Exit status 1 when any is ours.
"""
import base64
import codecs
import email
import email.header
import email.policy
import fnmatch
import functools
import hashlib
import imaplib
import json
import mailbox
import os
import pty
import quopri
import re
import select
import subprocess
import sys
import time

UNID_HEADER = "X-Parvane-UniversalID"


def normal_text(text):
    """A text as readers show it, without what a conversion through a Notes
    document may change: line ends, trailing blanks, blank lines at the ends."""
    lines = [l.rstrip() for l in text.replace("\r\n", "\n").replace("\r", "\n").split("\n")]
    while lines and not lines[0]:
        lines.pop(0)
    while lines and not lines[-1]:
        lines.pop()
    return "\n".join(lines)


def normal_words(text):
    return " ".join((text or "").split())


def digest(data):
    return "%d bytes sha256 %s" % (len(data), hashlib.sha256(data).hexdigest()[:16])


def short(value, width=70):
    text = json.dumps(value, ensure_ascii=False) if not isinstance(value, str) else value
    text = text.replace("\n", "\\n")
    return text if len(text) <= width else text[: width - 3] + "..."


@functools.lru_cache(maxsize=None)  # the three copies of a mail share their parts
def strict_iconv(data, charset):
    """None when iconv decodes all bytes under the label, else why not."""
    run = subprocess.run(["iconv", "-f", charset, "-t", "UTF-8"], input=data, capture_output=True, timeout=30)
    if run.returncode == 0:
        return None
    return run.stderr.decode("utf-8", "replace").strip().split("\n")[-1][:80] or "iconv failed"


# ---------------------------------------------------------------- Python

def jis_to_cp932(data):
    """ISO-2022-JP bytes as CP932 bytes, the NEC and IBM rows that mailers
    put into ISO-2022-JP included (what those mailers mean by the label)."""
    out, at, double = bytearray(), 0, False
    while at < len(data):
        if data[at] == 0x1B and at + 2 < len(data):
            double = data[at + 1:at + 3] in (b"$B", b"$@")
            at += 3
        elif double and data[at] > 0x20 and at + 1 < len(data):
            row, cell = data[at], data[at + 1]
            first = ((row + 1) >> 1) + (0x70 if row <= 0x5E else 0xB0)
            second = cell + (0x1F if row & 1 else 0x7E)
            if row & 1 and second >= 0x7F:
                second += 1
            out += bytes([first, second])
            at += 2
        else:
            out.append(data[at])
            at += 1
    return bytes(out)


# What Japanese mailers mean by a label whose strict charset lacks the
# Windows extension characters they put in.
SUPERSETS = {"shift_jis": lambda b: b.decode("cp932"), "iso2022_jp": lambda b: jis_to_cp932(b).decode("cp932")}


def superset_text(data, charset):
    """The text a mislabelled source means, when its label's superset reads it
    strictly; None otherwise."""
    try:
        decode = SUPERSETS.get(codecs.lookup(charset or "us-ascii").name.replace("-", "_"))
    except LookupError:
        return None
    try:
        return decode(data) if decode else None
    except UnicodeDecodeError:
        return None


def superset_header(data, name):
    """A header of the raw message with its encoded words read through the
    superset of their labels (for a mislabelled source)."""
    m = re.search(rb"(?im)^" + name.encode() + rb":[ \t]*(.*(?:\r?\n[ \t].*)*)", data.split(b"\r\n\r\n")[0])
    if not m:
        return None
    raw = re.sub(rb"\r?\n[ \t]", b" ", m.group(1)).decode("ascii", "replace")
    out = []
    for chunk, charset in email.header.decode_header(raw):
        if isinstance(chunk, str):
            out.append(chunk)
            continue
        try:
            out.append(chunk.decode(charset or "ascii"))
        except (UnicodeDecodeError, LookupError):
            text = superset_text(chunk, charset)
            if text is None:
                return None
            out.append(text)
    return normal_words("".join(out))


def python_view(data, source=False):
    """What Python's email reads. For a source, a text that is not valid in
    its label is read as the label's superset means it (leaf["superset"])."""
    m = email.message_from_bytes(data, policy=email.policy.default)
    view = {"defects": set(), "leaves": []}

    def header_text(name):
        try:
            value = m[name]
        except Exception as e:  # the header parser gave up
            view["defects"].add("HeaderError:" + type(e).__name__)
            return None
        if value is not None:
            for d in getattr(value, "defects", ()):
                view["defects"].add(type(d).__name__)
        return value

    subject = header_text("Subject")
    view["subject"] = normal_words(str(subject)) if subject is not None else None
    if source and view["subject"] and ("\ufffd" in view["subject"] or "=?" in view["subject"]):
        meant = superset_header(data, "Subject")
        if meant:
            view["subject"] = meant
            view["subject-defect"] = ("source had defect: Subject words not valid in their label; "
                                      "python compares what its superset reads")
    for field in ("From", "To", "Cc"):  # every field of the name, as a repeated To is meant
        addrs = []
        try:
            for value in m.get_all(field) or []:
                for d in getattr(value, "defects", ()):
                    view["defects"].add(type(d).__name__)
                addrs += [a.addr_spec.lower() for a in value.addresses if a.addr_spec and a.addr_spec != "<>"]
        except Exception as e:
            view["defects"].add("HeaderError:" + type(e).__name__)
            addrs = ["<unreadable>"]
        view[field.lower()] = sorted(addrs)
    mid = header_text("Message-ID")
    view["message-id"] = str(mid).strip() if mid is not None else None
    date = header_text("Date")
    try:
        view["date"] = int(date.datetime.timestamp()) if date is not None and date.datetime else None
    except Exception:
        view["date"] = None
    for part in m.walk():
        for d in part.defects:
            view["defects"].add(type(d).__name__)
        if part.is_multipart():
            continue
        leaf = {"type": part.get_content_type(), "name": part.get_filename()}
        payload = part.get_payload(decode=True) or b""
        if part.get_content_maintype() == "text" and not part.get_filename():
            try:
                leaf["text"] = normal_text(part.get_content())
            except Exception as e:
                leaf["text"] = "<cannot decode: %s>" % type(e).__name__
            if source and strict_iconv(payload, part.get_content_charset() or "us-ascii"):
                meant = superset_text(payload, part.get_content_charset())
                if meant is not None:
                    leaf["text"], leaf["superset"] = normal_text(meant), True
        else:
            leaf["bytes"] = digest(payload)
        leaf["raw"] = payload
        leaf["charset"] = part.get_content_charset()
        view["leaves"].append(leaf)
    return view


ENCODED_WORD = re.compile(rb"=\?([^?*]+)(?:\*[^?]*)?\?([BbQq])\?([^?]*)\?=")


def header_word_faults(data):
    """Encoded words of every header section (the mail's, then its parts')
    that break RFC 2047: a line over 76 characters holding one, or text that
    its charset label does not strictly cover. Each fault: (field, fault,
    whether it stands in a part's header)."""
    faults = []
    sections = re.findall(rb"(?:^|\r\n\r\n|\r\n--[^\r\n]*\r\n)((?:[!-9;-~]+:[^\r\n]*\r\n(?:[ \t][^\r\n]*\r\n)*)+)", data)
    for index, head in enumerate(sections):
        for line in head.split(b"\r\n"):
            if b"=?" in line and ENCODED_WORD.search(line) and len(line) > 76:
                faults.append(("line-length", "%d: %s" % (len(line), line[:50].decode("ascii", "replace")), index > 0))
            for charset, kind, text in ENCODED_WORD.findall(line):
                try:
                    raw = (base64.b64decode(text + b"=" * (-len(text) % 4)) if kind in b"Bb"
                           else quopri.decodestring(text.replace(b"_", b" "), header=True))
                    raw.decode(charset.decode("ascii"), "strict")
                except Exception as e:
                    faults.append(("word-charset", "%s: %s" % (charset.decode("ascii", "replace"), type(e).__name__),
                                   index > 0))
    return faults


# ---------------------------------------------------------------- GMime

def gmime_views(gmime, files):
    out = subprocess.run([gmime] + files, capture_output=True, timeout=120).stdout.decode("utf-8", "replace")
    views, current = {}, None
    for line in out.split("\n"):
        key, _, rest = line.partition(" ")
        if key == "FILE":
            current = {"subject": None, "from": [], "to": [], "cc": [], "parts": [], "texts": []}
            views[rest] = current
        elif key == "SUBJECT":
            current["subject"] = normal_words(rest)
        elif key == "ADDR":
            field, _, addr = rest.partition(" ")
            if field.lower() in current and addr:
                current[field.lower()].append(addr.lower())
        elif key == "PART":
            depth, kind, size, fnv, disposition, name = (rest.split(" ", 5) + ["-"] * 6)[:6]
            if not kind.startswith("multipart/"):
                leaf = {"type": kind, "name": name if name != "-" else None}
                if not (kind.startswith("text/") and leaf["name"] is None):  # texts are compared as text
                    leaf["bytes"] = "%s bytes fnv %s" % (size, fnv)
                current["parts"].append(leaf)
        elif key == "TEXT":
            kind, _, text = rest.partition(" ")
            current["texts"].append(normal_text(text.replace("\\n", "\n").replace("\\\\", "\\")))
        elif key == "ERROR":
            current["error"] = rest
    for v in views.values():
        v["from"].sort(), v["to"].sort(), v["cc"].sort()
    return views


# ---------------------------------------------------------------- Dovecot

class DovecotImap:
    """Dovecot's imap, run by imaplib on a pipe (pre-authenticated, its own
    configuration), over a Maildir with two folders: the sources in "src"
    and the copies in INBOX."""

    def __init__(self, folder, private):
        self.folder = folder
        self.private = private
        self.maildir = os.path.join(folder, "Maildir")
        for box in ("", ".src"):
            for sub in ("cur", "new", "tmp"):
                os.makedirs(os.path.join(self.maildir + "/" + box, sub), exist_ok=True)
        self.count = {"": 0, ".src": 0}

    def add(self, box, data):
        self.count[box] += 1
        path = os.path.join(self.maildir + "/" + box, "new", "%d.%06d.corpus" % (int(time.time()), self.count[box]))
        with open(path, "wb") as f:
            f.write(data)

    def __enter__(self):
        uid, gid = os.getuid(), os.getgid()
        if uid == 0:  # dovecot reads no mail as root: it drops to nobody
            uid = gid = 65534
            # nobody must pass through the test's private folders to the Maildir
            # (up to the test's own temporary folder; traversal only, no listing)
            parent = self.folder
            while parent.startswith(self.private) and parent != os.path.dirname(parent):
                os.chmod(parent, os.stat(parent).st_mode | 0o011)
                parent = os.path.dirname(parent)
            for root, dirs, files in os.walk(self.folder):
                os.chown(root, uid, gid)
                for name in files:
                    os.chown(os.path.join(root, name), uid, gid)
        conf = os.path.join(self.folder, "dovecot.conf")
        with open(conf, "w") as f:
            f.write("base_dir = %s/run\nstate_dir = %s/state\nssl = no\n"
                    "mail_location = maildir:%s\nmail_uid = %d\nmail_gid = %d\n"
                    "first_valid_uid = 0\nfirst_valid_gid = 0\n" % (self.folder, self.folder, self.maildir, uid, gid))
        self.command = "exec env -i HOME=%s USER=corpus /usr/lib/dovecot/imap -c %s 2>>%s/imap.log" % (
            self.folder, conf, self.folder)
        self.imap = imaplib.IMAP4_stream(self.command)
        return self

    def __exit__(self, *rest):
        self.close()

    def close(self):
        try:
            self.imap.logout()
        except Exception:
            pass
        process = getattr(self.imap, "process", None)
        if process is not None and process.poll() is None:
            os.kill(process.pid, 15)
            process.wait(10)

    def binary(self, box, n, section):
        """A part decoded by dovecot, or why not. Dovecot ends the session on
        a part it cannot decode (broken Base64 of a source): a new one is
        opened for the next question."""
        try:
            typ, data = self.imap.fetch(str(n), "(BINARY.PEEK[%s])" % section)
        except imaplib.IMAP4.abort as e:
            self.close()
            self.imap = imaplib.IMAP4_stream(self.command)
            self.imap.select(box.lstrip(".") or "INBOX", readonly=True)
            return None, "<dovecot cannot decode: %s>" % str(e).split("=>")[-1].strip()[:40]
        found = [x[1] for x in data if isinstance(x, tuple) and b"BINARY[" in x[0]]
        if typ != "OK" or not found:
            return None, "<no BINARY: %s>" % short(str(data), 40)
        return found[0], None

    def views(self, box):
        typ, data = self.imap.select(box.lstrip(".") or "INBOX", readonly=True)
        if typ != "OK":
            log = open(os.path.join(self.folder, "imap.log"), errors="replace").read()
            raise RuntimeError("dovecot cannot open the mailbox: %s %s" % (data, log[-2000:]))
        count = int(data[0])
        views = []
        for n in range(1, count + 1):
            typ, data = self.imap.fetch(str(n), "(ENVELOPE BODYSTRUCTURE BODY.PEEK[HEADER.FIELDS (%s)])" % UNID_HEADER)
            # Unsolicited FETCH answers (e.g. "16 (UID 16)") may come first.
            first = next(i for i, x in enumerate(data) if b"ENVELOPE" in (x[0] if isinstance(x, tuple) else x))
            data = data[first:]
            raw = b"".join(x[0] + b"\r\n" + x[1] if isinstance(x, tuple) else x for x in data)
            head = [x[1] for x in data if isinstance(x, tuple)][-1]
            parsed = parse_sexp(raw[raw.index(b"(") :])
            fields = dict(zip(parsed[0::2], parsed[1::2]))
            if b"ENVELOPE" not in fields:
                raise RuntimeError("dovecot answered %r" % data)
            envelope, structure = fields[b"ENVELOPE"], fields[b"BODYSTRUCTURE"]
            view = {"unid": head.decode("ascii", "replace").partition(":")[2].strip() or None,
                    "subject": normal_words(decode_words(envelope[1])),
                    "message-id": (envelope[9] or b"").decode("ascii", "replace") or None}
            for index, field in ((2, "from"), (5, "to"), (6, "cc")):
                view[field] = sorted(
                    (a[2] + b"@" + a[3]).decode("ascii", "replace").lower()
                    for a in (envelope[index] or []) if a[2] is not None and a[3] is not None)
            leaves = []
            walk_structure(structure, "", leaves)
            for leaf in leaves:
                payload, failure = self.binary(box, n, leaf.pop("section"))
                if failure:
                    leaf["bytes"] = failure
                    continue
                if leaf["type"].startswith("text/") and leaf["name"] is None:
                    leaf["text"] = normal_text(payload.decode(python_codec(leaf["charset"]), "replace"))
                else:
                    leaf["bytes"] = digest(payload)
            view["leaves"] = leaves
            views.append(view)
        return views


def python_codec(charset):
    try:
        return codecs.lookup(charset or "us-ascii").name
    except LookupError:
        return "latin-1"


def decode_words(value):
    if value is None:
        return ""
    try:
        return str(email.header.make_header(email.header.decode_header(value.decode("utf-8", "replace"))))
    except Exception:
        return value.decode("utf-8", "replace")


def walk_structure(node, section, leaves):
    """The leaf parts of a BODYSTRUCTURE with their BINARY section numbers,
    through enclosed messages as Python's walk goes."""
    if isinstance(node[0], list):  # multipart: its parts, then the subtype
        for i, child in enumerate(node):
            if not isinstance(child, list):
                return
            walk_structure(child, (section + "." if section else "") + str(i + 1), leaves)
        return
    section = section or "1"
    kind = (node[0] or b"").decode().lower() + "/" + (node[1] or b"").decode().lower()
    if kind == "message/rfc822" and len(node) > 8 and isinstance(node[8], list):
        inner = node[8]
        walk_structure(inner, section if isinstance(inner[0], list) else section + ".1", leaves)
        return
    params = dict((k.lower(), v) for k, v in zip(*[iter(node[2] or [])] * 2))
    at = 9 if kind.startswith("text/") else 8  # the disposition, after the extension fields
    disposition = node[at] if len(node) > at else None
    pairs = []
    if isinstance(disposition, list) and len(disposition) > 1 and isinstance(disposition[1], list):
        pairs += list(zip(*[iter(disposition[1])] * 2))
    pairs += list(zip(*[iter(node[2] or [])] * 2))
    name = None
    for wanted in (b"filename*", b"filename", b"name*", b"name"):
        for key, value in pairs:
            if name is None and key.lower() == wanted and value is not None:
                name = rfc2231_or_words(wanted, value)
    charset = params.get(b"charset")
    leaves.append({"type": kind, "name": name, "charset": charset.decode() if charset else None, "section": section})


def rfc2231_or_words(key, value):
    text = value.decode("utf-8", "replace")
    if key.endswith(b"*"):
        charset, _, rest = text.partition("'")
        _, _, encoded = rest.partition("'")
        raw = re.sub(r"%([0-9A-Fa-f]{2})", lambda m: chr(int(m.group(1), 16)), encoded).encode("latin-1")
        return raw.decode(python_codec(charset), "replace")
    return decode_words(value)


TOKEN = re.compile(rb'\s*(\(|\)|NIL\b|"(?:[^"\\]|\\.)*"|\{\d+\}\r\n|[^\s()"]+)', re.S)


def parse_sexp(data):
    """An IMAP response list as nested Python lists of bytes (None for NIL)."""
    stack, at = [[]], 0
    while at < len(data):
        m = TOKEN.match(data, at)
        if not m:
            break
        token, at = m.group(1), m.end()
        if token == b"(":
            stack.append([])
        elif token == b")":
            done = stack.pop()
            stack[-1].append(done)
            if len(stack) == 1:
                break
        elif token == b"NIL":
            stack[-1].append(None)
        elif token.startswith(b'"'):
            stack[-1].append(re.sub(rb"\\(.)", rb"\1", token[1:-1]))
        elif token.startswith(b"{"):
            size = int(token[1:-3])
            stack[-1].append(data[at : at + size])
            at += size
        else:
            stack[-1].append(token)
    return stack[-1][0] if stack[-1] else []


# ---------------------------------------------------------------- mbox readers

def formail_split(mbox, folder):
    """formail's messages of an mbox file, as bytes, in file order."""
    os.makedirs(folder, exist_ok=True)
    with open(mbox, "rb") as f:
        subprocess.run(["formail", "-s", "sh", "-c", 'cat > "$0/$FILENO"', folder], stdin=f, check=True, timeout=60,
                       env={"PATH": "/usr/bin:/bin"})
    return [open(os.path.join(folder, n), "rb").read() for n in sorted(os.listdir(folder), key=int)]


def mutt_messages(mbox, folder):
    """What mutt shows of each message of an mbox file, piped decoded
    (headers with their encoded words decoded, texts in UTF-8)."""
    os.makedirs(folder, exist_ok=True)
    out = os.path.join(folder, "piped")
    rc = os.path.join(folder, "muttrc")
    with open(rc, "w") as f:
        f.write('set charset="utf-8"\nset pipe_split=yes\nset pipe_decode=yes\n'
                'set pipe_sep="\\n=====MUTT-MESSAGE-END=====\\n"\nset wait_key=no\nset read_only=yes\n'
                'set sort=mailbox-order\nunignore *\nset mailcap_path=/dev/null\nset header_cache=""\nset folder="%s"\n' % folder)
    keys = 'push "<tag-pattern>~A<enter><tag-prefix><pipe-message>cat >> %s<enter><quit>"' % out
    pid, fd = pty.fork()
    if pid == 0:
        os.execve("/usr/bin/mutt", ["mutt", "-n", "-F", rc, "-f", mbox, "-e", keys],
                  {"TERM": "vt100", "HOME": folder, "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"})
    deadline = time.time() + 60
    while time.time() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.5)
        if ready:
            try:
                if not os.read(fd, 65536):
                    break
            except OSError:
                break
        elif os.waitpid(pid, os.WNOHANG)[0]:
            pid = 0
            break
    if pid:
        if time.time() >= deadline:
            os.kill(pid, 9)
        os.waitpid(pid, 0)
    os.close(fd)
    if not os.path.exists(out):
        return []
    text = open(out, "rb").read().decode("utf-8", "replace")
    messages = []
    for piece in text.split("\n=====MUTT-MESSAGE-END=====\n"):
        if not piece.strip():
            continue
        head, _, body = piece.partition("\n\n")
        fields = {}
        for line in re.sub(r"\n[ \t]+", " ", head).split("\n"):
            name, sep, value = line.partition(":")
            if sep and name.strip().lower() not in fields:
                fields[name.strip().lower()] = value.strip()
        # mutt reads an mbox without undoing the ">" put before "From " lines;
        # formail and Python's mailbox judge that quoting.
        body = re.sub(r"(?m)^>+From ", "From ", body)
        messages.append({"unid": fields.get(UNID_HEADER.lower()), "subject": normal_words(fields.get("subject")),
                         "text": normal_text(body)})
    return messages


def wire_form(data):
    """A mail stored with bare LF line ends (a Unix mbox, a mail file) as it
    travels: CR LF."""
    return re.sub(rb"(?<!\r)\n", b"\r\n", data)


def mbox_messages(path):
    """Python's mailbox reading of an mbox file, in file order, with the
    mboxrd quoting of "From " lines undone (">From " is stored ">>From ")."""
    box = mailbox.mbox(path, create=False)
    messages = [re.sub(rb"(?m)^>(>*From )", rb"\1", box.get_bytes(key)) for key in box.keys()]
    return [wire_form(m) for m in messages]


def write_mbox(path, messages):
    box = mailbox.mbox(path)
    for data in messages:
        box.add(data)
    box.flush()
    box.close()


# ---------------------------------------------------------------- comparing

class Table:
    def __init__(self, verdicts):
        self.rows = []
        self.verdicts = verdicts

    def verdict(self, source, reader, field, automatic):
        for glob, r, f, text in self.verdicts:
            if fnmatch.fnmatch(source, glob) and fnmatch.fnmatch(reader, r) and fnmatch.fnmatch(field, f):
                return text
        return automatic

    def add(self, source, channel, reader, field, seen_in_source, seen_in_copy, automatic=None):
        verdict = self.verdict(source, reader, field, automatic)
        self.rows.append((source, channel, reader, field, short(seen_in_source, 38), short(seen_in_copy, 38),
                          verdict or "OURS"))

    def ours(self):
        return [r for r in self.rows if r[-1] == "OURS"]

    def print(self):
        """One line per difference; the copies that show the same one share it."""
        grouped = {}
        for source, channel, reader, field, seen, copy, verdict in self.rows:
            grouped.setdefault((source, reader, field, seen, copy, verdict), []).append(channel)
        rows = [(k[0], ",".join(channels), k[1], k[2], k[3], k[4], k[5]) for k, channels in grouped.items()]
        print("%d differences, %d ours" % (len(rows), len({r for r in rows if r[-1] == "OURS"})))
        if not rows:
            return
        header = ("SOURCE", "COPY", "READER", "FIELD", "SOURCE SHOWS", "COPY SHOWS", "VERDICT")
        widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(6)]
        for row in [header] + rows:
            print("  ".join(str(row[i]).ljust(widths[i]) for i in range(6)) + "  " + row[6])


def load_verdicts(path):
    out = []
    for line in open(path, encoding="utf-8"):
        line = line.strip()
        if line and not line.startswith("#"):
            glob, reader, field, text = line.split(None, 3)
            out.append((glob, reader, field, text))
    return out


def undecodable(leaf):
    """Why a source's text part cannot be read strictly under its label, or None."""
    if not leaf or "raw" not in leaf or not leaf["type"].startswith("text/"):
        return None
    why = strict_iconv(leaf["raw"], leaf.get("charset") or "us-ascii")
    if not why:
        return None
    return "source had defect: text not valid %s (%s)%s" % (
        leaf.get("charset") or "us-ascii", why, "; python compares what its superset reads" if leaf.get("superset") else "")


# Fields a copy carries even when its source had none, by design: the
# document's own value goes out.
MADE_WHEN_MISSING = {
    "subject": "source had no Subject; the copy has an empty one",
    "message-id": "source had no Message-ID; the copy carries the one the document was given",
    "date": "source had no Date; the copy carries the document's delivery date",
}


def compare_fields(table, source, channel, reader, seen, copy, fields, automatic=None):
    for field in fields:
        if seen.get(field) != copy.get(field):
            made = MADE_WHEN_MISSING.get(field) if seen.get(field) is None else None
            table.add(source, channel, reader, field, seen.get(field), copy.get(field), made or automatic)


def compare_leaves(table, source, channel, reader, seen, copy, source_leaves=None):
    """Part by part. A text differing where the source's text is not valid in
    its label is the source's defect, unless Python read what the source
    meant: then Python's reading must match the copy."""
    if len(seen) != len(copy):
        table.add(source, channel, reader, "parts", [l["type"] for l in seen], [l["type"] for l in copy])
    for i, (a, b) in enumerate(zip(seen, copy)):
        meant = source_leaves[i] if source_leaves and i < len(source_leaves) else None
        why = undecodable(meant) if meant and not (reader == "python" and meant.get("superset")) else None
        for key in ("type", "name", "bytes", "text"):
            if a.get(key) != b.get(key):
                table.add(source, channel, reader, "part%d.%s" % (i + 1, key), a.get(key), b.get(key),
                          why if key == "text" else None)


def main(manifest_path):
    sys.stdout.reconfigure(encoding="utf-8")
    manifest = json.load(open(manifest_path))
    work = manifest["work"]
    table = Table(load_verdicts(manifest["verdicts"]))
    sources = manifest["sources"]  # [{"name", "path", "unid"}] in import order
    by_unid = {s["unid"].upper(): s for s in sources}
    # The sources as they travel: a mail file with bare LF line ends is
    # compared in its wire form, CR LF (as nsfstub imports it).
    source_bytes = {s["name"]: wire_form(open(s["path"], "rb").read()) for s in sources}

    def unid_of(data):
        m = re.search(rb"^" + UNID_HEADER.encode() + rb":\s*([0-9A-Fa-f]+)", data, re.M | re.I)
        return m.group(1).decode().upper() if m else None

    # The copies of each run, by the document they came from.
    channels = {"eml": [open(p, "rb").read() for p in manifest["eml"]],
                "smtp": [open(p, "rb").read() for p in manifest["smtp"]],
                "mbox": mbox_messages(manifest["mbox"])}
    copies = {}
    for channel, mails in channels.items():
        found = {}
        for data in mails:
            unid = unid_of(data)
            if unid not in by_unid:
                table.add("-", channel, "python", "document", None, unid)
                continue
            if unid in found:
                table.add(by_unid[unid]["name"], channel, "python", "count", 1, 2)
            found[unid] = data
        for s in sources:
            if s["unid"].upper() not in found:
                table.add(s["name"], channel, "python", "forwarded", "the mail", None)
        copies[channel] = {by_unid[u]["name"]: d for u, d in found.items()}

    # Python's email, on every copy.
    python_sources = {name: python_view(data, source=True) for name, data in source_bytes.items()}
    for channel, mails in copies.items():
        for name, data in sorted(mails.items()):
            seen, copy = python_sources[name], python_view(data)
            compare_fields(table, name, channel, "python", seen, copy, ("subject", "from", "to", "cc", "message-id", "date"))
            for defect in sorted(copy["defects"] - seen["defects"]):
                table.add(name, channel, "python", "defect", None, defect)
            compare_leaves(table, name, channel, "python", seen["leaves"], copy["leaves"], seen["leaves"])
            # A part's header the source had may pass through whole; the mail's
            # own header is always written anew.
            inherited = {(f, text) for f, text, in_part in header_word_faults(source_bytes[name]) if in_part}
            for field, fault, in_part in header_word_faults(data):
                table.add(name, channel, "rfc2047", field, None, fault,
                          "source had it: a part's header passed through whole"
                          if in_part and (field, fault) in inherited else None)
            # Strict iconv: every text part of the copy decodes under its label.
            for i, leaf in enumerate(copy["leaves"]):
                if leaf["type"].startswith("text/"):
                    why = strict_iconv(leaf["raw"], leaf["charset"] or "us-ascii")
                    if why:
                        source_leaf = seen["leaves"][i] if i < len(seen["leaves"]) else None
                        table.add(name, channel, "iconv", "part%d.charset" % (i + 1), leaf["charset"], why,
                                  undecodable(source_leaf))

    # GMime, on every copy.
    folder = os.path.join(work, "files")
    os.makedirs(folder, exist_ok=True)
    paths = {}
    for channel, mails in [("source", source_bytes)] + list(copies.items()):
        for name, data in mails.items():
            path = os.path.join(folder, "%s.%s" % (channel, name))
            with open(path, "wb") as f:
                f.write(data)
            paths[(channel, name)] = path
    gmime = gmime_views(manifest["gmime"], list(paths.values()))
    for channel, mails in copies.items():
        for name in sorted(mails):
            seen, copy = gmime[paths[("source", name)]], gmime[paths[(channel, name)]]
            compare_fields(table, name, channel, "gmime", seen, copy, ("subject",), python_sources[name].get("subject-defect"))
            compare_fields(table, name, channel, "gmime", seen, copy, ("from", "to", "cc", "error"))
            compare_leaves(table, name, channel, "gmime", seen["parts"], copy["parts"], python_sources[name]["leaves"])
            if seen["texts"] != copy["texts"]:
                table.add(name, channel, "gmime", "texts", seen["texts"], copy["texts"],
                          next(filter(None, map(undecodable, python_sources[name]["leaves"])), None))

    # Dovecot IMAP over a Maildir of the mails the SMTP server received.
    dovecot = DovecotImap(os.path.join(work, "dovecot"), manifest["private"])
    names = [s["name"] for s in sources]
    for name in names:
        dovecot.add(".src", source_bytes[name])
    received = [n for n in names if n in copies["smtp"]]
    for name in received:
        dovecot.add("", copies["smtp"][name])
    with dovecot:
        imap_sources = dict(zip(names, dovecot.views(".src")))
        imap_copies = dovecot.views("")
    for view in imap_copies:
        source = by_unid.get((view["unid"] or "").upper())
        if source is None:
            table.add("-", "smtp", "dovecot", "document", None, view["unid"])
            continue
        name = source["name"]
        seen = imap_sources[name]
        compare_fields(table, name, "smtp", "dovecot", seen, view, ("subject",), python_sources[name].get("subject-defect"))
        compare_fields(table, name, "smtp", "dovecot", seen, view, ("from", "to", "cc", "message-id"))
        compare_leaves(table, name, "smtp", "dovecot", seen["leaves"], view["leaves"], python_sources[name]["leaves"])
    if len(imap_copies) != len(received):
        table.add("-", "smtp", "dovecot", "messages", len(received), len(imap_copies))

    # formail and mutt over the mbox file: one message per mail.
    formail = formail_split(manifest["mbox"], os.path.join(work, "formail"))
    if len(formail) != len(sources):
        table.add("-", "mbox", "formail", "messages", len(sources), len(formail))
    for i, data in enumerate(formail):
        unid = unid_of(data)
        if unid not in by_unid:
            table.add("-", "mbox", "formail", "message%d" % (i + 1), "a forwarded mail", short(data[:60].decode("latin-1")))
            continue
        # formail and Python's mailbox must cut the same mail out of the file
        # (formail keeps the "From " line and the mboxrd quoting).
        name = by_unid[unid]["name"]
        mail = wire_form(re.sub(rb"(?m)^>(>*From )", rb"\1", data.split(b"\n", 1)[1] if data.startswith(b"From ") else data))
        python_mail = copies["mbox"].get(name, b"")
        if mail.rstrip(b"\r\n") != python_mail.rstrip(b"\r\n"):
            table.add(name, "mbox", "formail", "bytes", digest(python_mail) + " (python's mailbox)", digest(mail))
    source_mbox = os.path.join(work, "sources.mbox")
    write_mbox(source_mbox, [source_bytes[n] for n in names])
    mutt_sources = mutt_messages(source_mbox, os.path.join(work, "mutt-src"))
    mutt_copies = mutt_messages(manifest["mbox"], os.path.join(work, "mutt"))
    if len(mutt_sources) != len(sources):
        table.add("-", "source", "mutt", "messages", len(sources), len(mutt_sources))
    if len(mutt_copies) != len(sources):
        table.add("-", "mbox", "mutt", "messages", len(sources), len(mutt_copies))
    mutt_by_name = dict(zip(names, mutt_sources))
    for view in mutt_copies:
        source = by_unid.get((view["unid"] or "").upper())
        if source is None:
            table.add("-", "mbox", "mutt", "document", None, view["unid"])
            continue
        seen = mutt_by_name.get(source["name"], {})
        why = next(filter(None, map(undecodable, python_sources[source["name"]]["leaves"])), None)
        compare_fields(table, source["name"], "mbox", "mutt", seen, view, ("subject",),
                       python_sources[source["name"]].get("subject-defect"))
        compare_fields(table, source["name"], "mbox", "mutt", seen, view, ("text",), why)

    table.print()
    return 1 if table.ours() else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
