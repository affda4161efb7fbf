"""Mails whose MIME structure real mailers get wrong, written into a folder as
.eml files (CR LF): a Content-Type that cannot be read ("<html>", empty, no
"/") on a part of a multipart and on the whole message, and a message whose
only body is an attachment (text/plain and application/octet-stream).

    python3 mime_quirks_mail.py FOLDER
"""
import base64
import sys

sys.dont_write_bytecode = True  # the corpus folder stays as checked out
from japanese_mail import CRLF, main as write_mails  # noqa: E402


def lines(*texts):
    return CRLF.join(t.encode("ascii") if isinstance(t, str) else t for t in texts) + CRLF


def head(name, subject, extra):
    return [
        "From: Hanako Sato <hanako@example.jp>",
        "To: Taro Yamada <taro@example.jp>",
        "Subject: " + subject,
        "Date: Mon, 13 May 2024 10:15:00 +0900",
        "Message-ID: <%s@example.jp>" % name,
        "MIME-Version: 1.0",
    ] + extra


TEXT = ["The agenda for Monday is below.", "", "1. Budget", "2. Schedule", ".", "From the desk of Hanako"]
REPORT = b"%PDF-1.4\r\n% quirk report\r\n%%EOF\r\n"


def unreadable_part(content_type, name):
    """A multipart whose text part has a Content-Type nobody can read, and a named file."""
    boundary = "=_quirk_" + name
    text_head = ["Content-Type:" + (" " + content_type if content_type else "")]
    pdf = base64.b64encode(REPORT).decode("ascii")
    return lines(*head(name, "Unreadable part type " + name, [
        "Content-Type: multipart/mixed; boundary=\"%s\"" % boundary]),
        "",
        "This is a multi-part message in MIME format.",
        "",
        "--" + boundary,
        *text_head,
        "",
        *TEXT,
        "--" + boundary,
        "Content-Type: application/pdf; name=\"agenda.pdf\"",
        "Content-Transfer-Encoding: base64",
        "Content-Disposition: attachment; filename=\"agenda.pdf\"",
        "",
        pdf,
        "--" + boundary + "--")


def unreadable_message(content_type, name):
    """A single-part message whose Content-Type nobody can read."""
    return lines(*head(name, "Unreadable message type " + name,
                       ["Content-Type:" + (" " + content_type if content_type else "")]),
                 "", *TEXT)


CSV = b"item,count\r\ndisplay,3\r\nsoftware,1\r\n"
BINARY = bytes(range(256)) + b"\r\n.\r\nFrom \x00"


def attachment_only(name, content_type, filename, data):
    """A message whose only body is an attachment."""
    return lines(*head(name, "Only an attachment " + filename, [
        "Content-Type: " + content_type,
        "Content-Transfer-Encoding: base64",
        "Content-Disposition: attachment; filename=\"%s\"" % filename]),
        "",
        base64.encodebytes(data).decode("ascii").replace("\n", "\r\n").rstrip("\r\n"))


MAILS = {
    "quirk_part_type_html.eml": lambda: unreadable_part("<html>", "part-html"),
    "quirk_part_type_empty.eml": lambda: unreadable_part("", "part-empty"),
    "quirk_part_type_no_slash.eml": lambda: unreadable_part("text; charset=us-ascii", "part-no-slash"),
    "quirk_message_type_html.eml": lambda: unreadable_message("<html>", "message-html"),
    "quirk_message_type_empty.eml": lambda: unreadable_message("", "message-empty"),
    "quirk_message_type_no_slash.eml": lambda: unreadable_message("plain", "message-no-slash"),
    "quirk_only_text_attachment.eml":
        lambda: attachment_only("only-csv", "text/plain; charset=us-ascii", "report.csv", CSV),
    "quirk_only_binary_attachment.eml":
        lambda: attachment_only("only-bin", "application/octet-stream", "data.bin", BINARY),
}


if __name__ == "__main__":
    write_mails(sys.argv[1], MAILS)
