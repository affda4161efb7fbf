"""Japanese mails as real mailers send them, written into a folder as .eml
files (CR LF): ISO-2022-JP (also with the NEC row-13 characters many mailers
put into it), Shift_JIS holding CP932 extension characters, EUC-JP, UTF-8 with
half-width kana, names whose Shift_JIS bytes end in 0x5C, attachments of 0
bytes, binary and 3 MB, and body lines that SMTP and mbox must protect.

    python3 japanese_mail.py FOLDER
"""
import base64
import hashlib
import os
import sys

CRLF = b"\r\n"
LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"


def sjis_to_jis(data):
    """Shift_JIS (CP932) double-byte bytes to the JIS rows of ISO-2022-JP."""
    out = bytearray()
    i = 0
    while i < len(data):
        c1, c2 = data[i], data[i + 1]
        row = ((c1 - (0x71 if c1 <= 0x9F else 0xB1)) << 1) + 1
        if c2 > 0x7F:
            c2 -= 1
        if c2 >= 0x9E:
            cell = c2 - 0x7D
            row += 1
        else:
            cell = c2 - 0x1F
        out += bytes([row, cell])
        i += 2
    return bytes(out)


def jis_with_nec_rows(text):
    """ISO-2022-JP bytes of a text that may hold CP932's NEC row-13 characters
    (written in JIS row 13 as such mailers do)."""
    out = bytearray()
    kanji = False
    for ch in text:
        if ord(ch) < 0x80:
            if kanji:
                out += b"\x1b(B"
                kanji = False
            out += ch.encode("ascii")
        else:
            if not kanji:
                out += b"\x1b$B"
                kanji = True
            out += sjis_to_jis(ch.encode("cp932"))
    if kanji:
        out += b"\x1b(B"
    return bytes(out)


def word(text, charset, codec=None):
    """One encoded word (B) of a short text."""
    data = text.encode(codec or charset) if isinstance(text, str) else text
    return "=?%s?B?%s?=" % (charset, base64.b64encode(data).decode("ascii"))


def words(text, charset, codec=None, chars=10):
    """Encoded words of a long text, a few characters each, on folded lines."""
    pieces = [text[i:i + chars] for i in range(0, len(text), chars)]
    return "\r\n ".join(word(p, charset, codec) for p in pieces)


def b64_lines(data):
    text = base64.b64encode(data)
    return CRLF.join(text[i:i + 76] for i in range(0, len(text), 76)) + CRLF


def header(lines):
    return CRLF.join(l.encode("ascii") if isinstance(l, str) else l for l in lines) + CRLF + CRLF


def body_lines(lines, codec):
    return CRLF.join(l.encode(codec) if isinstance(l, str) else l for l in lines) + CRLF


def common(subject_words, message_id, extra=()):
    return [
        "From: %s <hanako@example.jp>" % word("佐藤花子", "ISO-2022-JP"),
        "To: %s <taro@example.jp>,\r\n \"Suzuki, Ichiro\" <ichiro@example.jp>" % word("山田太郎", "ISO-2022-JP"),
        "Cc: jiro@example.jp (Jiro Tanaka)",
        "Subject: " + subject_words,
        "Date: Fri, 10 May 2024 09:30:00 +0900",
        "Message-ID: <%s@example.jp>" % message_id,
        "MIME-Version: 1.0",
    ] + list(extra)


# Lines a mail must carry through SMTP dot-stuffing and mbox "From " quoting.
GUARDED = [".", "..", "...", ".leading dot", "From the desk of Hanako", ">From a quoted line", "From"]


def iso2022jp():
    text = ["山田様", "", "来週の会議の件で連絡いたします。", "資料を添付しませんでしたので、後ほどお送りします。"]
    text += GUARDED + ["", "よろしくお願いいたします。"]
    head = common(words("来週の定例会議の議題と資料の送付について確認のお願い", "ISO-2022-JP"), "jp-iso2022",
                  ["Content-Type: text/plain; charset=ISO-2022-JP", "Content-Transfer-Encoding: 7bit"])
    return header(head) + body_lines(text, "iso2022_jp")


def iso2022jp_nec_rows():
    subject = "=?ISO-2022-JP?B?%s?=" % base64.b64encode(jis_with_nec_rows("①議題の件 ㈱山田商事")).decode()
    text = ["①会議室は３階です。", "②㈱山田商事の方が来られます。", "№１２３ ㌔ ∑"]
    head = common(subject, "jp-iso2022-nec",
                  ["Content-Type: text/plain; charset=ISO-2022-JP", "Content-Transfer-Encoding: 7bit"])
    return header(head) + CRLF.join(jis_with_nec_rows(l) for l in text) + CRLF


def shift_jis_extensions():
    text = ["髙橋様", "①見積書 ②請求書 を㈱表計算ソフトで作りました。", "表示・ソース・能力・予定表", "Ⅰ Ⅱ Ⅲ ≒ ≡ ∫"] + GUARDED
    head = common(word("①髙橋様 表とソフトの件", "Shift_JIS", "cp932"), "jp-sjis-ext",
                  ["Content-Type: text/plain; charset=Shift_JIS", "Content-Transfer-Encoding: 8bit"])
    return header(head) + body_lines(text, "cp932")


def euc_jp():
    text = ["EUC-JP で書かれた本文です。", "表示とソースの確認。"]
    head = common(word("EUC-JP の件名", "EUC-JP", "euc_jp"), "jp-eucjp",
                  ["Content-Type: text/plain; charset=EUC-JP", "Content-Transfer-Encoding: 8bit"])
    return header(head) + body_lines(text, "euc_jp")


def quoted_printable(data):
    out, line = [], ""
    for byte in data:
        piece = chr(byte) if 33 <= byte <= 126 and byte != 61 else "=%02X" % byte
        if len(line) + len(piece) > 75:
            out.append(line + "=")
            line = ""
        line += piece
    out.append(line)
    return "\r\n".join(out)


def utf8_half_width_kana():
    text = ["ﾊﾝｶｸｶﾀｶﾅの本文です。ｱｲｳｴｵ ｶﾞｷﾞｸﾞ ﾊﾟﾋﾟﾌﾟ ｰ｢｣､｡"] + GUARDED + ["絵文字も: 🍣"]
    qp = CRLF.join(quoted_printable(l.encode("utf-8")).encode("ascii") for l in text) + CRLF
    q = ["=?UTF-8?Q?" + "".join("=%02X" % b for b in t.encode("utf-8")) + "?=" for t in ("ﾊﾝｶｸ", " ｶﾅ の件名")]
    head = common("\r\n ".join(q),
                  "jp-utf8-kana",
                  ["Content-Type: text/plain; charset=UTF-8", "Content-Transfer-Encoding: quoted-printable"])
    return header(head) + qp


def binary_bytes(size, seed):
    out = bytearray()
    block = seed
    while len(out) < size:
        block = hashlib.sha256(block).digest()
        out += block
    return bytes(out[:size])


def rfc2231(name, charset, codec, piece=18):
    """filename*0*=...; filename*1*=... continuations of a name."""
    data = name.encode(codec)
    encoded = "".join(chr(b) if b < 0x80 and (chr(b).isalnum() or chr(b) in "._-") else "%%%02X" % b for b in data)
    cuts = []
    while encoded:
        n = min(piece, len(encoded))
        while "%" in encoded[max(0, n - 2):n]:
            n -= 1
        cuts.append(encoded[:n])
        encoded = encoded[n:]
    params = ["filename*0*=%s''%s" % (charset, cuts[0])]
    params += ["filename*%d*=%s" % (i, c) for i, c in enumerate(cuts[1:], 1)]
    return ";\r\n ".join(params)


def part(headers, payload):
    return header(headers) + payload


def multipart(head, parts, boundary):
    out = header(head + ["Content-Type: multipart/mixed; boundary=\"%s\"" % boundary])
    out += b"This is a multi-part message in MIME format." + CRLF + CRLF
    for p in parts:
        out += b"--" + boundary.encode() + CRLF + p
        if not p.endswith(CRLF):
            out += CRLF
    return out + b"--" + boundary.encode() + b"--" + CRLF


def attachments(with_text):
    parts = []
    if with_text:
        text = ["添付ファイルを三つお送りします。", "表.txt は Shift_JIS、ソフト.bin はバイナリ、空.dat は空です。"] + GUARDED
        parts.append(part(["Content-Type: text/plain; charset=ISO-2022-JP", "Content-Transfer-Encoding: 7bit"],
                          body_lines(text, "iso2022_jp")))
    table = "品名\t数量\r\n表示器\t3\r\nソフト\t1\r\n".encode("cp932")
    parts.append(part(["Content-Type: text/plain; charset=Shift_JIS; name=\"%s\"" % word("表.txt", "Shift_JIS", "cp932"),
                       "Content-Transfer-Encoding: base64",
                       "Content-Disposition: attachment;\r\n " + rfc2231("表.txt", "Shift_JIS", "cp932")],
                      b64_lines(table)))
    parts.append(part(["Content-Type: application/octet-stream",
                       "Content-Transfer-Encoding: base64",
                       "Content-Disposition: attachment; filename=\"%s\"" % word("ソフト.bin", "ISO-2022-JP")],
                      b64_lines(bytes(range(256)) * 8 + b"\r\n.\r\n\x00From \r\n")))
    parts.append(part(["Content-Type: application/octet-stream; name=\"empty.dat\"",
                       "Content-Transfer-Encoding: base64",
                       "Content-Disposition: attachment;\r\n " + rfc2231("空.dat", "UTF-8", "utf-8")], b""))
    name = "jp-attachments" if with_text else "jp-attachments-only"
    subject = word("添付ファイル三つ" if with_text else "本文のない添付メール", "ISO-2022-JP")
    return multipart(common(subject, name), parts, "=_jp_" + name)


def big_attachment():
    text = ["3MB の資料を添付します。"]
    parts = [part(["Content-Type: text/plain; charset=UTF-8", "Content-Transfer-Encoding: 8bit"],
                  body_lines(text, "utf-8")),
             part(["Content-Type: application/octet-stream", "Content-Transfer-Encoding: base64",
                   "Content-Disposition: attachment;\r\n " + rfc2231("大きな資料_2024年度版.bin", "UTF-8", "utf-8")],
                  b64_lines(binary_bytes(3 * 1024 * 1024, b"parvane")))]
    return multipart(common(word("大きな添付", "ISO-2022-JP"), "jp-big"), parts, "=_jp_big")


MAILS = {
    "jp_iso2022jp.eml": iso2022jp,
    "jp_iso2022jp_nec_rows.eml": iso2022jp_nec_rows,
    "jp_shift_jis_extensions.eml": shift_jis_extensions,
    "jp_euc_jp.eml": euc_jp,
    "jp_utf8_half_width_kana.eml": utf8_half_width_kana,
    "jp_attachments.eml": lambda: attachments(True),
    "jp_attachments_only.eml": lambda: attachments(False),
    "jp_big_attachment.eml": big_attachment,
}


# ---- Header shapes of real-world mail ----------------------------------------
# A Subject folded before its Japanese word (a line of one blank, then a TAB
# before the word), and From and To that give addresses apart by blanks alone.

def folded_subject_with_tab():
    subject = "Re: TEST\r\n \r\n\t" + word("テスト", "ISO-2022-JP")
    head = common(subject, "jp-folded-tab",
                  ["Content-Type: text/plain; charset=ISO-2022-JP", "Content-Transfer-Encoding: 7bit"])
    return header(head) + body_lines(["件名の日本語の前で折り返されたメールです。"], "iso2022_jp")


def blank_separated_addresses():
    head = [
        "From: tim@power.example concierge@power.example",
        "To: hanako@example.jp\ttaro@example.jp ichiro@example.jp",
        "Subject: " + word("空白で区切られたアドレス", "ISO-2022-JP"),
        "Date: Fri, 10 May 2024 09:30:00 +0900",
        "Message-ID: <jp-blank-separated@example.jp>",
        "MIME-Version: 1.0",
        "Content-Type: text/plain; charset=ISO-2022-JP",
        "Content-Transfer-Encoding: 7bit",
    ]
    return header(head) + body_lines(["カンマのないアドレスの一覧です。"], "iso2022_jp")


MAILS.update({
    "jp_folded_subject_tab.eml": folded_subject_with_tab,
    "jp_blank_separated_addresses.eml": blank_separated_addresses,
})


def main(folder, mails=MAILS):
    os.makedirs(folder, exist_ok=True)
    for name, make in mails.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(make())


if __name__ == "__main__":
    main(sys.argv[1])
