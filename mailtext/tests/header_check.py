# Parses mails with Python's email package (policy=default) and prints, per
# mail, every top-level header as Python reads it, one tab-separated record per
# line, texts as UTF-8 hex; the records of each file follow a line "mail <index>":
#   defects <hex of ";"-joined message defect names>
#   header <name> <hex of the decoded value> <hex of ";"-joined header defects>
#   group <name> <hex of the group's display name> <1 for a group, 0 for a bare mailbox>
#   mailbox <name> <hex of the display name> <hex of the addr-spec>   (of the group above)
import sys
import email
from email import policy

ADDRESS_FIELDS = {"from", "to", "cc", "bcc", "reply-to", "sender", "resent-from", "resent-to",
                  "disposition-notification-to"}


def h(s):
    return (s or "").encode("utf-8", "surrogateescape").hex()


def report(path):
    msg = email.message_from_bytes(open(path, "rb").read(), policy=policy.default)
    print("defects\t" + h(";".join(type(d).__name__ for d in msg.defects)))
    for name, value in msg.items():
        defects = ";".join(str(d) for d in getattr(value, "defects", ()))
        print("\t".join(("header", name, h(str(value)), h(defects))))
        if name.lower() not in ADDRESS_FIELDS:
            continue
        for group in value.groups:
            is_group = group.display_name is not None
            print("\t".join(("group", name, h(group.display_name), "1" if is_group else "0")))
            for a in group.addresses:
                print("\t".join(("mailbox", name, h(a.display_name), h(a.addr_spec))))


for index, path in enumerate(sys.argv[1:]):
    print("mail\t%d" % index)
    report(path)
