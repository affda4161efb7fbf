"""Judges mails written by the forwarder with Python's email package.

Usage: mailjudge.py CASES.json

CASES.json is a list of {"file": path, "expect": {...}}. Expectations, each
optional:
  addresses  {field: [addr-spec, ...]}   every mailbox of the field, groups included
  groups     {field: [group name, ...]}
  subject    the decoded Subject
  text       the plain body, line ends as LF, trailing line ends ignored
  contains   [text, ...] that the plain body holds
  html       true: a text/html body exists; false: no text/html part at all
  attachments {file name: sha256 hex}  exactly these attachment parts
  pictures   the number of parts with a Content-ID
  headers    [field name, ...] that must be present
  absent     [field name, ...] that must not be present
Every mail is also checked for parse defects, at message, part and header
level, for a non-empty body, and for text parts whose bytes the declared
charset does not strictly decode.

Prints one "FAIL file: problem" line per problem, then "DONE n".
"""
import email
import email.policy
import email.utils
import hashlib
import json
import sys


# The legacy name= parameter of an attachment carries a non-ASCII name as an
# encoded word inside its quotes, as older readers expect; the package reports
# that form, which it decodes all the same. The RFC 2231 filename* beside it is
# what standard readers use, so only this report on such a part is tolerated.
LEGACY_NAME_DEFECTS = ("encoded word inside quoted string", "missing trailing whitespace after encoded-word")


def defects_of(msg):
    found = []
    for part in msg.walk():
        for d in part.defects:
            found.append("%s: %r" % (part.get_content_type(), d))
        named = any(k.lower() == "content-disposition" and "filename*" in v for k, v in part.raw_items())
        for name, value in part.items():
            for d in getattr(value, "defects", ()):
                if named and name.lower() == "content-type" and str(d) in LEGACY_NAME_DEFECTS:
                    continue
                found.append("header %s: %r" % (name, d))
    return found


def undecodable_text_parts(msg):
    """Text parts whose bytes Python's strict codec of their label refuses
    (the package itself decodes with replacement characters)."""
    found = []
    for part in msg.walk():
        if part.is_multipart() or part.get_content_maintype() != "text":
            continue
        charset = part.get_content_charset() or "us-ascii"
        try:
            (part.get_payload(decode=True) or b"").decode(charset, "strict")
        except (LookupError, UnicodeDecodeError) as e:
            found.append("%s labelled %s does not decode: %s" % (part.get_content_type(), charset, e))
    return found


def norm(text):
    return text.replace("\r\n", "\n").replace("\r", "\n").rstrip("\n")


def judge(path, expect):
    problems = []
    with open(path, "rb") as f:
        msg = email.message_from_bytes(f.read(), policy=email.policy.default)
    problems += ["defect " + d for d in defects_of(msg)]
    problems += undecodable_text_parts(msg)

    for field, specs in expect.get("addresses", {}).items():
        header = msg[field]
        if header is None:
            got = None
        elif hasattr(header, "addresses"):
            got = [a.addr_spec for a in header.addresses]
        else:  # a field the package keeps unstructured (Disposition-Notification-To)
            got = [addr for _, addr in email.utils.getaddresses([str(header)]) if addr]
        if got != specs:
            problems.append("%s addresses %r, expected %r" % (field, got, specs))
    for field, names in expect.get("groups", {}).items():
        header = msg[field]
        got = [g.display_name for g in header.groups if g.display_name is not None] if header is not None else None
        if got != names:
            problems.append("%s groups %r, expected %r" % (field, got, names))

    if "subject" in expect and str(msg["subject"]) != expect["subject"]:
        problems.append("subject %r, expected %r" % (str(msg["subject"]), expect["subject"]))

    body = msg.get_body(preferencelist=("plain", "html"))
    content = ""
    if body is None:
        problems.append("no body")
    else:
        try:
            content = body.get_content()
        except Exception as e:  # a charset or transfer encoding that does not read
            problems.append("body does not read: %r" % e)
        if not norm(content).strip():
            problems.append("empty body")
    plain = msg.get_body(preferencelist=("plain",))
    plain_text = norm(plain.get_content()) if plain is not None else None
    if "text" in expect and plain_text != norm(expect["text"]):
        problems.append("text %r, expected %r" % (plain_text, norm(expect["text"])))
    for piece in expect.get("contains", []):
        if plain_text is None or piece not in plain_text:
            problems.append("text lacks %r" % piece)

    if "html" in expect:
        html_parts = [p for p in msg.walk() if p.get_content_type() == "text/html"]
        if expect["html"]:
            html = msg.get_body(preferencelist=("html",))
            if html is None or not html.get_content().strip():
                problems.append("no HTML body")
        elif html_parts:
            problems.append("unexpected HTML part")

    if "attachments" in expect:
        got = {}
        for part in msg.walk():
            if part.is_multipart() or part.get_content_disposition() != "attachment":
                continue
            got[part.get_filename()] = hashlib.sha256(part.get_payload(decode=True)).hexdigest()
        # get_filename() strips the blanks around a name.
        expect["attachments"] = {k.strip(): v for k, v in expect["attachments"].items()}
        if got != expect["attachments"]:
            problems.append("attachments %r, expected %r" % (sorted(got), sorted(expect["attachments"])))
            for name, digest in expect["attachments"].items():
                if name in got and got[name] != digest:
                    problems.append("attachment %r has other bytes" % name)

    if "pictures" in expect:
        count = sum(1 for p in msg.walk() if p["Content-ID"] is not None)
        if count != expect["pictures"]:
            problems.append("%d pictures, expected %d" % (count, expect["pictures"]))

    for name in expect.get("headers", []):
        if msg[name] is None:
            problems.append("no %s field" % name)
    for name in expect.get("absent", []):
        if msg[name] is not None:
            problems.append("unexpected %s field" % name)
    return problems


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        cases = json.load(f)
    for case in cases:
        try:
            problems = judge(case["file"], case.get("expect", {}))
        except Exception as e:
            problems = ["judge raised %r" % e]
        for p in problems:
            print("FAIL %s: %s" % (case["file"], p))
    print("DONE %d" % len(cases))


if __name__ == "__main__":
    main()
