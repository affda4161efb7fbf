"""Reads pairs of Content-Type and Content-Disposition values (one pair per
line: hex of the two, apart by a blank) and prints the file name Python's
email (policy=default) gives the part, as hex of UTF-8 ("-" for none)."""
import sys
from email import message_from_bytes, policy

for line in open(sys.argv[1], encoding="ascii"):
    content_type, disposition = (bytes.fromhex(h) for h in line.rstrip("\n").split(" "))
    head = b"Content-Type: " + content_type + b"\r\n"
    if disposition:
        head += b"Content-Disposition: " + disposition + b"\r\n"
    part = message_from_bytes(head + b"\r\nx\r\n", policy=policy.default)
    name = part.get_filename()
    print("-" if name is None else name.encode("utf-8").hex())
