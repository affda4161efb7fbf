# Parses mail files with Python's email package (policy=default) and prints
# what the tests compare, one tab-separated record per line, texts as UTF-8 hex;
# the records of each file follow a line "mail <index>":
#   defects <hex of ";"-joined defect names of every part>
#   headerdefects <hex of ";"-joined "field:defect" of every header of every part>
#   header <name> <hex of the decoded value>          (top-level headers)
#   part <content type> <hex of filename> <hex of decoded payload> <hex of text>
import sys
import email
from email import policy


def h(s):
    return s.encode("utf-8", "surrogateescape").hex()



def report(path):
    msg = email.message_from_bytes(open(path, "rb").read(), policy=policy.default)
    defects = []
    header_defects = []
    records = []
    for name, value in msg.items():
        records.append(("header", name, h(str(value))))
    for part in msg.walk():
        defects += [type(d).__name__ for d in part.defects]
        for name, value in part.items():
            header_defects += [name.lower() + ":" + str(d) for d in getattr(value, "defects", ())]
        if part.is_multipart():
            continue
        payload = part.get_payload(decode=True) or b""
        text = part.get_content() if part.get_content_maintype() == "text" else ""
        records.append(("part", part.get_content_type(), h(part.get_filename() or ""), payload.hex(), h(text)))
    print("defects\t" + h(";".join(defects)))
    print("headerdefects\t" + h(";".join(header_defects)))
    for r in records:
        print("\t".join(r))


for index, path in enumerate(sys.argv[1:]):
    print("mail\t%d" % index)
    report(path)
