"""Reads address-list values (one per line, hex of UTF-8) and prints how
Python's email (policy=default) reads each: one line per value, the groups
apart by TAB, each group as "name|addr-spec addr-spec ..." ("*" for the
name of a lone mailbox), hex-free since the judged texts are ASCII."""
import sys
from email.headerregistry import HeaderRegistry

registry = HeaderRegistry()
for line in open(sys.argv[1], encoding="ascii"):
    # The value unfolded: a line break goes, the blank after it stays.
    value = bytes.fromhex(line.strip()).decode("utf-8").replace("\r\n", "")
    header = registry("To", value)
    out = []
    for group in header.groups:
        name = "*" if group.display_name is None else group.display_name
        out.append(name + "|" + " ".join(a.addr_spec for a in group.addresses))
    print("\t".join(out))
