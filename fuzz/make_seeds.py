#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets, made from the shapes of our own
test fixtures. Run it from this folder to make corpus/ anew; its output is
committed. Each target's input layout is described in its source file."""

import os
import shutil


def variable_file(folder, text_area, complete=True):
    file = b"**TI89**" + bytes([1, 0])
    file += folder.ljust(8, b"\0")[:8]
    file += b"made by the tests".ljust(40, b"\0")
    file += bytes([1, 0, 0x52, 0, 0, 0]) + b"var".ljust(8, b"\0") + bytes([0x0B, 0, 0, 0])
    size = 90 + len(text_area) + (3 if complete else 0)
    file += size.to_bytes(4, "little") + bytes([0xA5, 0x5A, 0, 0, 0, 0])
    file += (len(text_area) + 4).to_bytes(2, "big") + bytes([0, 1]) + text_area
    if complete:
        file += bytes([0xE0])
        file += (sum(file[86:]) % 65536).to_bytes(2, "little")
    return file


def var_to_text_seeds():
    v = variable_file
    return [
        b"notes.c.89t\0" + v(b"notes", b" gamma\r\0"),
        b"main.x.89t\0" + v(b"main", b" x\0"),
        b"prog.89p\0" + v(b"main", b" a\r\0"),
        b"x.89p\0" + v(b"main", b" from program\0"),
        b"e.89p\0" + v(b"games", b"\0"),
        b"lines.89p\0" + v(b"main", b"\r\r\r\0"),
        b"all.89t\0" + v(b"abcdefgh", b" a\x16b\xad\x8c\x9d\x9c\x9e\xa8\rC  x\rP\ty\r\x0c  z\r\r 1\n2\0"),
        b"open.89t\0" + v(b"main", b" no text end"),
        b"a.b.c.89p\0" + v(b"f", b" \xe9t\xe9\0"),
        b"x.text\0" + v(b"f", b" x\0"),
        b"bad.89t\0" + v(b"..", b" evil\0"),
        b"star.89t\0" + v(b"*", b" x\0"),
        b"semi.89t\0" + v(b"a;b", b" $(touch pwned)\0"),
        b"high.89t\0" + v(b"\xe9\xff", b" x\0"),
        b"main.t.89t\0" + v(b"plain", b" t\0"),
        b"x.89t\0",
        b"notes\0" + v(b"main", b" x\0"),
        b"noext\0" + v(b"main", b" x\0"),
        b"../x.89t\0",
        b"notes/x.89t\0" + v(b"main", b" x\0"),
        b"notes/a.b.89t\0" + v(b"main", b" b\0"),
        b"empty.89t\0",
        b"short.89t\0" + v(b"main", b"")[:14],
        b"ten.89t\0" + v(b"main", b"")[:10],
        b"ninety.89t\0" + v(b"main", b"")[:90],
    ]


def text_to_var_seeds():
    return [
        b"\0notes\0a.txt\0alpha\n",
        b"\0notes\0t.txt\0\t\tx\ty\n",
        b"\0main\0lead.txt\0 \ta\n",
        b"\0main\0c.txt\0\x0e\tfoo",
        b"\0main\0ff.txt\0a\n\x0cb\n\x0fp\n",
        b"\0main\0crlf.txt\0one\r\ntwo\r\n",
        b"\0main\0eof.txt\0x\x1ay",
        b"\0main\0nul.txt\0a\0b",
        b"\0main\0empty.txt\0",
        b"\0main\0a.b.txt\0dots\n",
        b"\0abcdefgh\0abcdefgh.txt\0eight\n",
        b"\0notes\0toolongname.txt\0x",
        b"\0longfolder\0x.txt\0x",
        b"\0..\0x.txt\0x",
        b"\0a;b\0$(x).txt\0$(touch pwned)\n",
        b"\0\xe9t\xe9\0\xe9.txt\0\xe9\xff\x80\n",
        b"\x01main\0game.txt\0x",
        b"\x02main\0old.txt\0new\n",
        b"\x04main\0folder.txt\0",
        b"\x08main\0taken.txt\0x\n",
        b"\0main\0noext\0x",
        b"\0main\0../x.txt\0x",
        b"\xf0main\0long.txt\0ab",
        b"\xe0main\0edge.txt\0a\nbc",
    ]


def read_line_seeds():
    return [
        b"\x01\x80abc\ndef",
        b"\x01\x80\n\nabc\n\n\nx\n",
        b"\x01\x80ab\r\ncd\r\n",
        b"\x00\x80ab\r\ncd\r\n",
        b"\x01\x80" + b"a" * 128 + b"\n",
        b"\x01\x80" + b"b" * 129 + b"\nnext\n",
        b"\x01\x80" + b"c" * 131 + b"\n",
        b"\x01\x80" + b"d" * 128,
        b"\x01\x80ab\x1acd\nef\n",
        b"\x01\x80a\0b\n",
        b"\x01\x00ab\nc",
        b"\x01\x03abcdefgh\n",
        b"\x03\x05abc\n",
        b"\x01\x80",
    ]


def kestrin_seeds():
    return [
        b"tnotes/a.txt\nsnotes.c.89t\ntnotes/b.txt\n",
        b"tnotes/a.txt\r\nsnotes.c.89t\r\n",
        b"\n\ntnotes/a.txt\n\n\nsnotes.c.89t",
        b"tnotes/a.txt\nsanything/notes.c.89t\n",
        b"tnotes/toolongname.txt\ntnotes/b.txt\n",
        b"xnotes/a.txt\nsnotes.c.89t\n",
        b"snotes.c.89t\ntnotes\\a.txt\nsnotes.c.89t\n",
        b"q" + b"p" * 126 + b"EFZ\n",
        b"tnotes/a.txt\nsmissing.89t\ntnotes/b.txt\n",
        b"tgone/a.txt\nt/a.txt\n",
        b"t../x.txt\nt./x.txt\ntnotes/../../x.txt\ns../../x.89t\n",
        b"ta;b/$(x).txt\nt*/a.txt\nt\"q\"/a.txt\n",
        b"tnotes/sub.txt\n",
        b"tplain/a.txt\n",
        b"sx.89t\n",
        b"snotes\n",
        b"s\ns/\nt\n",
        b"tnotes/a.txt\x1asnotes.c.89t\n",
        b"t\xe9/\xe9.txt\n",
    ]


def record_seeds():
    header = b"kestrin-update record 1\n"
    todo = b"6 1700000000000000000 0123456789abcdef notes/todo.txt\n"
    variable = b"104 - fedcba9876543210 notes.todo.89t\n"
    return [
        header + b"end 0\n",
        header + variable + todo + b"end 2\n",
        header + todo + b"end 1\n",
        header + b"0 0 0000000000000000 a b\n" + b"end 1\n",
        header + b"9223372036854775807 - ffffffffffffffff \xe9\xff/x.txt\n" + b"end 1\n",
        b"",
        b"garbage\n",
        header + todo,
        header + todo + b"end 1",
        header + todo + b"end 2\n",
        header + todo + b"end 01\n",
        header + todo + b"end 1\nend 1\n",
        header + b"06 1 0123456789abcdef a\nend 1\n",
        header + b"6 -1 0123456789abcdef a\nend 1\n",
        header + b"6 1 0123456789ABCDEF a\nend 1\n",
        header + b"6 1 0123456789abcdef \nend 1\n",
        header + b"6 1 0123456789abcdef a\tb\nend 1\n",
        header + todo + todo + b"end 2\n",
        header + todo + variable + b"end 2\n",
        header + b"99999999999999999999 1 0123456789abcdef a\nend 1\n",
        b"kestrin-update record 1\r\nend 0\r\n",
    ]


def round_trip_seeds():
    texts = [
        "caf\u00e9 na\u00efve \u00c0\u00ff\n",
        "\u03b1\u03b2\u0393 \u03c0r\u00b2 \u03a3\u03c9\r\n",
        "x \u2264 1, y \u2260 2, z \u2265 3\n\u221a2 \u2212 1\n",
        "5\u2192x \u2190\u25ba m\u00b3 s\u207b\u00b9 90\u00b0",
        "x\u0304 y\u0304 xx\u0304\n\u0304",
        "\ufeffab\n",
        "\t\u03b8\ty\r\n\x0e\t\u03c0\n\x0f\u00e9\n\x0c\u00e9\n a\x0e\x0c\x0f",
        "price 5\u20ac\n",
        "smile \U0001F600\n",
        "s\u207b2",
        " \tleading space then tab\n",
        "a\x00b\x1ac",
    ]
    seeds = [b"\0" + text.encode("utf-8") for text in texts]
    seeds += [
        b"\0caf\xe9\n",
        b"\0cut \xe2\x89",
        b"\0\xed\xa0\x80",
        b"\0" + "\u03c0".encode("utf-8") * 2000,
        b"\x01 \xad\x8c\x9d\x16\x9c\x9e\xa8\rC  \x8c\rP\xe9\r\x0c \x88\r\x8c \ta\nb",
        b"\x01 \x9a\x9b\xb4\x01\x1a\x7f\x80\xff",
        b"\x01\r\r",
    ]
    later_texts = [
        "\u2934\u25c2\u25b8\u25b4\u25be\u2190\u2191\u2193\u2026\n",
        "\u25fe\u25c0\u25b6\u2b06 x\u0305y\u0305\n",
        "a\rb\r\n\x1a",
    ]
    seeds += [b"\0" + text.encode("utf-8") for text in later_texts]
    seeds += [b"\0" + "\ufeffHi\r\n".encode("utf-16-le"), b"\0" + "\ufeffHi".encode("utf-16-be")]
    return seeds


def group_file(signature, folder, entries):
    """A group file laid out from the facts of its layout: each entry is
    (name, type, variable bytes); a folder entry (type 0x1F) holds the
    variables after it up to the next folder entry."""
    data_start = 60 + 16 * len(entries) + 6
    offsets, data = [], b""
    for name, kind, variable in entries:
        offsets.append(data_start + len(data))
        if kind == 0x1F:
            continue
        block = len(variable).to_bytes(2, "big") + variable
        data += bytes(4) + block + (sum(block) % 65536).to_bytes(2, "little")
    file = signature + bytes([1, 0]) + folder.ljust(8, b"\0")[:8]
    file += b"a group for the fuzzer".ljust(40, b"\0") + len(entries).to_bytes(2, "little")
    for at, (name, kind, variable) in enumerate(entries):
        count = 0
        if kind == 0x1F:
            while at + 1 + count < len(entries) and entries[at + 1 + count][1] != 0x1F:
                count += 1
        file += offsets[at].to_bytes(4, "little") + name.ljust(8, b"\0")[:8]
        file += bytes([kind, 0]) + count.to_bytes(2, "little")
    file += (data_start + len(data)).to_bytes(4, "little") + bytes([0xA5, 0x5A])
    return file + data


def group_seeds():
    def text(area):
        return bytes([0, 1]) + area + bytes([0, 0xE0])

    two_folders = [
        (b"notes", 0x1F, b""),
        (b"todo", 0x0B, text(b" milk\r\teggs\r")),
        (b"shop", 0x0B, text(b"C  x\r\x0c  y\x16")),
        (b"main", 0x1F, b""),
        (b"game", 0x12, text(b" :Prgm\r :Disp 1\r :EndPrgm\r")),
        (b"tiny", 0x12, text(b" x")),
        (b"f", 0x13, bytes([0, 1, 0xE9, 0x12])),
    ]
    good = group_file(b"**TI89**", b"main", two_folders)
    damaged = bytearray(good)
    damaged[60 + 4 * 16] = 0xFF
    return [
        good,
        group_file(b"**TI92P*", b"main", two_folders),
        group_file(b"**V200**", b"", [(b"a", 0x0B, text(b" a")), (b"b", 0x0B, text(b" b"))]),
        group_file(b"**TI89**", b"main", [(b"open", 0x12, bytes([0, 1]) + b" " + b"a" * 300),
                                          (b"after", 0x0B, text(b" after"))]),
        group_file(b"**TI89**", b"..", [(b"x", 0x0B, text(b" x")), (b"f", 0x1F, b""),
                                        (b"a/b", 0x0B, text(b" y")), (b"a:b", 0x12, text(b" z"))]),
        group_file(b"**TI92P*", b"main", [(b"backup", 0x1D, bytes([0, 1, 2, 3]))]),
        variable_file(b"notes", b" single\r\0"),
        bytes(damaged),
        good[:150],
        good + b"x",
        group_file(b"**TI89**", b"notes", [(b"todo", 0x0B, text(b" a")), (b"main", 0x1F, b""),
                                           (b"todo", 0x0B, text(b" b")),
                                           (b"notes", 0x1F, b""), (b"todo", 0x12, text(b" c"))]),
    ]


def write_corpus(target, seeds):
    folder = os.path.join("corpus", target)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for number, seed in enumerate(seeds):
        with open(os.path.join(folder, "seed-%02d" % number), "wb") as out:
            out.write(seed)


write_corpus("var_to_text", var_to_text_seeds())
write_corpus("text_to_var", text_to_var_seeds())
write_corpus("read_line", read_line_seeds())
write_corpus("kestrin", kestrin_seeds())
write_corpus("record", record_seeds())
write_corpus("round_trip", round_trip_seeds())
write_corpus("group", group_seeds())
