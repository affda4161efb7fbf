"""Reads an mbox file with Python's mailbox module (the independent judge of
our mbox storage) and writes each message it finds as OUTDIR/NNNN.eml, in
file order. Prints the number of messages.

usage: splitmbox.py MBOX OUTDIR
"""
import mailbox
import os
import sys


def main():
    path, folder = sys.argv[1], sys.argv[2]
    box = mailbox.mbox(path, create=False)
    count = 0
    for key in box.keys():
        count += 1
        with open(os.path.join(folder, "%04d.eml" % count), "wb") as out:
            out.write(box.get_bytes(key))
    print(count)


if __name__ == "__main__":
    main()
