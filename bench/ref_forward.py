"""The Python reference of the forwarding benchmarks.

Usage: ref_forward.py eml SAMPLE COUNT FOLDER
       ref_forward.py smtp SAMPLE COUNT HOST PORT

SAMPLE is a mail our engine made for document 1 (subject "... 1", last body
line "No. 1"). The script reads its header fields, text and attachments once,
then, timed, builds COUNT such mails with email.message.EmailMessage (subject
and last line numbered 1..COUNT, the same text encoding, the attachments as
application/octet-stream parts) and writes each to its own file in
FOLDER, or sends each over its own SMTP connection with smtplib. The last line
printed is the wall and CPU seconds of the timed loop.
"""
import email
import email.policy
import email.utils
import os
import smtplib
import sys
import time
from email.message import EmailMessage

# Set by EmailMessage.set_content from the charset and encoding.
CONTENT_FIELDS = {"content-type", "content-transfer-encoding", "mime-version"}
WIRE = email.policy.default.clone(linesep="\r\n")


def read_sample(path):
    with open(path, "rb") as f:
        sample = email.message_from_binary_file(f, policy=email.policy.default)
    fields = [(name, str(value)) for name, value in sample.items()
              if name.lower() not in CONTENT_FIELDS]
    part = sample.get_body(("plain",)) or sample
    charset = part.get_content_charset() or "utf-8"
    cte = part.get("Content-Transfer-Encoding", "7bit").lower()
    text = part.get_content().replace("\r\n", "\n")
    attachments = [(a.get_filename(), a.get_content()) for a in sample.iter_attachments()]
    return fields, text, charset, cte, attachments


def numbered(value, n):
    # The trailing " 1" / "No. 1" of document 1 becomes n.
    return value[: value.rstrip().rfind("1")] + str(n)


def build(fields, text, charset, cte, attachments, n):
    msg = EmailMessage(policy=email.policy.default)
    for name, value in fields:
        if name.lower() == "subject":
            value = numbered(value, n)
        elif name.lower() == "resent-date":
            value = email.utils.formatdate(localtime=True)
        msg[name] = value
    body = text.rstrip("\n")
    msg.set_content(numbered(body, n) + "\n", charset=charset, cte=cte)
    for name, data in attachments:
        msg.add_attachment(data, maintype="application", subtype="octet-stream", filename=name)
    return msg


def main():
    mode, sample, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    fields, text, charset, cte, attachments = read_sample(sample)
    cte = "base64" if cte == "base64" else ("7bit" if charset.lower() == "iso-2022-jp" else "8bit")
    start, cpu = time.perf_counter(), time.process_time()
    if mode == "eml":
        folder = sys.argv[4]
        for n in range(1, count + 1):
            data = build(fields, text, charset, cte, attachments, n).as_bytes(policy=WIRE)
            with open(os.path.join(folder, "m%06d.eml" % n), "wb") as f:
                f.write(data)
    elif mode == "smtp":
        host, port = sys.argv[4], int(sys.argv[5])
        for n in range(1, count + 1):
            data = build(fields, text, charset, cte, attachments, n).as_bytes(policy=WIRE)
            with smtplib.SMTP(host, port) as server:
                server.sendmail("parvane@example.com", ["taro@example.com"], data)
    else:
        sys.exit("unknown mode " + mode)
    print("%.6f %.6f" % (time.perf_counter() - start, time.process_time() - cpu))


if __name__ == "__main__":
    main()
