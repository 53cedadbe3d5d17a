#!/usr/bin/env python3
"""Writes the heavy and hostile data files that read_probe measures, into the
folder given (default /tmp/heavy). Each file is small on disk or plainly
large; see the table at the end for what each holds.
    python3 bench/make_heavy_files.py [folder]
"""
import os
import struct
import sys
import zipfile

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'


def write_xlsx(path, sheet_chunks, shared_chunks=None, styles=None):
    """sheet_chunks / shared_chunks: iterables of str pieces of sheetData /
    of <si> elements, streamed into the zip so that huge parts need no RAM."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        types = (HEAD + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                 '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                 '<Default Extension="xml" ContentType="application/xml"/></Types>')
        z.writestr("[Content_Types].xml", types)
        z.writestr("_rels/.rels", HEAD + f'<Relationships xmlns="{PKG}"><Relationship Id="rId1" '
                   f'Type="{REL}/officeDocument" Target="xl/workbook.xml"/></Relationships>')
        z.writestr("xl/workbook.xml", HEAD + f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>'
                   '<sheet name="Sheet1" sheetId="1" r:id="rIdSheet1"/></sheets></workbook>')
        rels = (HEAD + f'<Relationships xmlns="{PKG}"><Relationship Id="rIdSheet1" Type="{REL}/worksheet" '
                'Target="worksheets/sheet1.xml"/>')
        if styles is not None:
            rels += f'<Relationship Id="rIdStyles" Type="{REL}/styles" Target="styles.xml"/>'
        if shared_chunks is not None:
            rels += f'<Relationship Id="rIdStrings" Type="{REL}/sharedStrings" Target="sharedStrings.xml"/>'
        z.writestr("xl/_rels/workbook.xml.rels", rels + "</Relationships>")
        if styles is not None:
            with z.open("xl/styles.xml", "w", force_zip64=True) as f:
                for piece in styles:
                    f.write(piece.encode())
        with z.open("xl/worksheets/sheet1.xml", "w", force_zip64=True) as f:
            f.write((HEAD + f'<worksheet xmlns="{MAIN}" xmlns:r="{REL}"><sheetData>').encode())
            for piece in sheet_chunks:
                f.write(piece.encode())
            f.write(b"</sheetData></worksheet>")
        if shared_chunks is not None:
            with z.open("xl/sharedStrings.xml", "w", force_zip64=True) as f:
                f.write((HEAD + f'<sst xmlns="{MAIN}">').encode())
                for piece in shared_chunks:
                    f.write(piece.encode())
                f.write(b"</sst>")


def styles_part(formats, xfs):
    yield HEAD + f'<styleSheet xmlns="{MAIN}"><numFmts count="{len(formats)}">'
    for fid, code in formats:
        yield f'<numFmt numFmtId="{fid}" formatCode="{code}"/>'
    yield ('</numFmts><fonts count="1"><font/></fonts><fills count="1"><fill/></fills>'
           '<borders count="1"><border/></borders><cellStyleXfs count="1"><xf numFmtId="0"/></cellStyleXfs>'
           f'<cellXfs count="{len(xfs)}">')
    for fid in xfs:
        yield f'<xf numFmtId="{fid}" applyNumberFormat="1"/>'
    yield "</cellXfs></styleSheet>"


def rows(count, cells_of_row, batch=10000):
    out = []
    for r in range(1, count + 1):
        out.append(f'<row r="{r}">{cells_of_row(r)}</row>')
        if len(out) == batch:
            yield "".join(out)
            out = []
    if out:
        yield "".join(out)


def header_and_numbers(r, style=None):
    s = f' s="{style}"' if style is not None else ""
    if r == 1:
        return '<c r="A1" t="inlineStr"><is><t>x</t></is></c><c r="B1" t="inlineStr"><is><t>y</t></is></c>'
    return f'<c r="A{r}"{s}><v>{r}</v></c><c r="B{r}"><v>{r * r % 7}</v></c>'


def biff(kind, data=b""):
    return struct.pack("<HH", kind, len(data)) + data


def write_xls(path, cells, rows, cols):
    """A one-sheet BIFF8 workbook: `cells` are the sheet's cell records, after
    a DIMENSIONS record of `rows` x `cols`. Kept in regular sectors of a
    compound file with one FAT sector."""
    bof = lambda kind: biff(0x0809, struct.pack("<HH", 0x0600, kind) + bytes(12))
    eof = biff(0x000A)
    xf = biff(0x00E0, struct.pack("<HHH", 0, 0, 1) + bytes(14))
    globals_ = bof(0x0005) + xf
    sheet_at = len(globals_) + 4 + 8 + 6 + len(eof)
    globals_ += biff(0x0085, struct.pack("<IBBBB", sheet_at, 0, 0, 6, 0) + b"Sheet1") + eof
    dims = biff(0x0200, struct.pack("<IIHHH", 0, rows, 0, cols, 0))
    stream = globals_ + bof(0x0010) + dims + cells + eof
    stream = stream.ljust(max(4608, -(-len(stream) // 512) * 512), b"\0")
    sectors = len(stream) // 512
    if sectors + 2 > 128:
        raise ValueError("workbook too large for this writer")
    end, free = 0xFFFFFFFE, 0xFFFFFFFF
    header = (b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + bytes(16) +
              struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) + bytes(6) +
              struct.pack("<IIIIIIIII", 0, 1, sectors, 0, 4096, end, 0, end, 0) +
              struct.pack("<I", sectors + 1) + struct.pack("<I", free) * 108)

    def entry(name, kind, child, start, size):
        raw = name.encode("utf-16-le")
        e = raw.ljust(64, b"\0") + struct.pack("<HBB", len(raw) + 2 if name else 0, kind, 1)
        return e + struct.pack("<III", free, free, child) + bytes(36) + struct.pack("<III", start, size, 0)
    directory = entry("Root Entry", 5, 1, end, 0) + entry("Workbook", 2, free, 0, len(stream))
    directory = directory.ljust(512, b"\0")
    fat = b"".join(struct.pack("<I", s + 1 if s + 1 < sectors else end) for s in range(sectors))
    fat += struct.pack("<II", end, 0xFFFFFFFD)
    fat = fat.ljust(512, b"\xFF")
    with open(path, "wb") as f:
        f.write(header.ljust(512, b"\0") + stream + directory + fat)


def number_cell(row, col, value):
    return biff(0x0203, struct.pack("<HHHd", row, col, 0, value))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "/tmp/heavy"
    os.makedirs(out, exist_ok=True)
    p = lambda name: os.path.join(out, name)

    # 2. 3,000 number formats of 1 MiB each; 60 date formats of 1 MiB used by 60 styles.
    mib_code = "0.0" + "#" * ((1 << 20) - 3)
    write_xlsx(p("formats_3000x1MiB.xlsx"), rows(6, header_and_numbers),
               styles=styles_part([(164 + i, mib_code) for i in range(3000)], [0]))
    date_code = "yd" * (1 << 19)
    write_xlsx(p("dates_60x1MiB_60styles.xlsx"), rows(61, lambda r: header_and_numbers(r, style=(r % 60) + 1 if r > 1 else None)),
               styles=styles_part([(164 + i, date_code) for i in range(60)], [0] + [164 + i for i in range(60)]))

    # 4. 10 M shared strings of 64 characters behind a 3-row sheet.
    def many_strings():
        for start in range(0, 10_000_000, 10000):
            yield "".join(f"<si><t>{chr(97 + (i % 26)) * 64}</t></si>" for i in range(start, start + 10000))
    write_xlsx(p("shared_10M_strings_3rows.xlsx"),
               rows(3, lambda r: f'<c r="A{r}" t="s"><v>{r}</v></c><c r="B{r}"><v>{r}</v></c>'), many_strings())
    # 10 M cells (1,000 columns x 10,000 rows) naming one 64-character shared string.
    one_row = '<c t="s"><v>0</v></c>' * 1000
    write_xlsx(p("cells_10M_one_string.xlsx"), rows(10000, lambda r: one_row, batch=100),
               iter(["<si><t>" + "z" * 64 + "</t></si>"]))
    # 9,999,000 cells (1,000 columns x 9,999 rows), each naming a shared
    # string of its own, 60 bytes long: within every cap and the text budget.
    def own_strings():
        for start in range(0, 9_999_000, 10000):
            yield "".join(f"<si><t>{i:010d}{'abcdefghij'[i % 10] * 50}</t></si>" for i in range(start, start + 10000))
    write_xlsx(p("cells_10M_own_strings.xlsx"),
               rows(9999, lambda r: "".join(f'<c t="s"><v>{(r - 1) * 1000 + c}</v></c>' for c in range(1000)), batch=100),
               own_strings())
    # 30 M cells naming one shared string, 16,384 columns wide: refused as too
    # wide, the cells past the column cap dropped as they are read.
    wide_row = '<c t="s"><v>0</v></c>' * 16384
    write_xlsx(p("shared_cells_30M_16384cols.xlsx"), rows(1831, lambda r: wide_row, batch=20),
               iter(["<si><t>a</t></si>"]))
    # 10 M numeric cells, short numbers and 17-digit numbers.
    short_row = "".join(f"<c><v>{c}</v></c>" for c in range(1000))
    write_xlsx(p("cells_10M_numbers.xlsx"), rows(10000, lambda r: short_row, batch=100))
    long_row = "".join(f"<c><v>{0.1 + c / 3:.17g}</v></c>" for c in range(1000))
    write_xlsx(p("cells_10M_17digit_numbers.xlsx"), rows(10000, lambda r: long_row, batch=100))

    # A sheet of 4 GB of nothing but empty cells (64,000 rows of 16,000),
    # some 5 MB on disk.
    empty_row = "<c/>" * 16000
    write_xlsx(p("empty_cells_4GB.xlsx"), rows(64000, lambda r: empty_row, batch=50))

    # 3. A CSV field of 600 MB of 0xB0; a Windows-1252 note of 30,000 characters.
    with open(p("field_600MB_B0.csv"), "wb") as f:
        f.write(b"x;y\n1;")
        block = b"\xb0" * (1 << 20)
        for _ in range(600):
            f.write(block)
        f.write(b"\n")
    note = bytearray()
    for i in range(30000):
        note += (b"\xf6" if i % 16 else b"\xfc") if i % 8 == 0 else b"a"
    with open(p("note_30000_cp1252.csv"), "wb") as f:
        f.write(b'"' + bytes(note) + b'",y\n1,2\n2,5\n3,7\n')

    # 1,000 names over 10,000 lines whose only value is in the last column;
    # 5 M short lines under one of 1,002 cells, in Windows-1252.
    with open(p("csv_1000names_10000rows_last_column.csv"), "wb") as f:
        f.write(",".join(f"v{c}" for c in range(1, 1001)).encode() + b"\n")
        f.write((b"," * 999 + b"7\n") * 10000)
    with open(p("csv_5M_lines_under_a_wide_one_cp1252.csv"), "wb") as f:
        f.write(b"," * 1001 + b"\xe9\n")
        for _ in range(50):
            f.write(b"1\n" * 100000)

    # xls sheets that claim 65,536 x 256 cells, FreeXL's most: one of no cell
    # at all (some 26 KB, as the fuzzed ones), one of a header and three
    # rows in its far corner, one of 2,000 values scattered over it.
    filler = biff(0x0012, bytes(2)) * 4000  # PROTECT records, which hold nothing
    write_xls(p("xls_2p24_empty_cells.xls"), filler, 65536, 256)
    corner = b"".join(number_cell(r, c, r + c) for r in range(65532, 65536) for c in (254, 255))
    write_xls(p("xls_2p24_corner_cells.xls"), corner, 65536, 256)
    scattered = b"".join(number_cell((i * 7919) % 65536, (i * 104729) % 256, i) for i in range(2000))
    write_xls(p("xls_2p24_scattered_cells.xls"), scattered, 65536, 256)


if __name__ == "__main__":
    main()
