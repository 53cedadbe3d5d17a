#!/usr/bin/python3
"""Writes the xls test workbooks in this directory.

Run once with Debian's interpreter (it sees python3-xlwt):
    /usr/bin/python3 make_fixtures.py
The tests only read the files written here.

Most files come straight from xlwt. The others repackage xlwt's workbook
stream in a compound file written by `pack_compound` below, to reach layouts
xlwt never writes: the stream in the mini stream (ministream.xls), 4096-byte
sectors (sector4k.xls), a FAT long enough to need a DIFAT sector plus a nested
storage holding a second "Workbook" stream (difat.xls), a FILEPASS record
(protected.xls), columns past BIFF8's 256 (wide.xls) and a second DIMENSIONS
record that makes FreeXL crash (two_dimensions.xls). formulas.xls gets the
cached results that xlwt leaves empty (it computes nothing): numbers, texts in
STRING records, a boolean and an error. Streams meant for
regular sectors are kept longer than 4096 bytes: FreeXL reads one of exactly
4096 bytes from the mini stream when the file has one.
"""
import datetime
import os
import struct

import xlwt

HERE = os.path.dirname(os.path.abspath(__file__))


def path(name):
    return os.path.join(HERE, name)


# ---------------------------------------------------------------- workbooks

def mixed_book(active=0):
    wb = xlwt.Workbook()
    data = wb.add_sheet('Data')
    pct = xlwt.easyxf(num_format_str='0.00%')
    fixed = xlwt.easyxf(num_format_str='0.00')
    date = xlwt.easyxf(num_format_str='YYYY-MM-DD')
    stamp = xlwt.easyxf(num_format_str='YYYY-MM-DD HH:MM:SS')
    clock = xlwt.easyxf(num_format_str='HH:MM:SS')
    header = ['x', 'y', 'pct', 'fixed', 'name', 'day', 'stamp', 'clock', 'sum']
    for c, h in enumerate(header):
        data.write(0, c, h)
    # row 1
    data.write(1, 0, 8.8)
    data.write(1, 1, 0.1)
    data.write(1, 2, 0.25, pct)
    data.write(1, 3, 3.14159, fixed)
    data.write(1, 4, 'alpha beta')
    data.write(1, 5, datetime.date(2021, 3, 4), date)
    data.write(1, 6, datetime.datetime(2021, 3, 4, 5, 6, 7), stamp)
    data.write(1, 7, datetime.time(12, 34, 56), clock)
    data.write(1, 8, xlwt.Formula('A2+B2'))
    # row 2: B3 left empty on purpose
    data.write(2, 0, 123456789)
    data.write(2, 2, 0.125, pct)
    data.write(2, 3, 2.5, fixed)
    data.write(2, 4, 'Grüße')
    data.write(2, 5, datetime.date(1999, 12, 31), date)
    data.write(2, 6, datetime.datetime(2000, 2, 29, 23, 59, 58), stamp)
    data.write(2, 7, datetime.time(0, 0, 1), clock)
    data.write(2, 8, xlwt.Formula('A3*2'))
    # row 3
    data.write(3, 0, -0.5)
    data.write(3, 1, -42)
    data.write(3, 2, 1.0 / 3.0)
    data.write(3, 3, 9876543210)
    data.write(3, 4, '')
    # formatted blanks beyond the data: they widen DIMENSIONS, not the grid
    data.write(6, 10, None, fixed)
    data.write(3, 11, None, pct)

    offset = wb.add_sheet('Offset')
    offset.write(2, 1, 'a')
    offset.write(2, 3, 'b')
    offset.write(3, 1, 1)
    offset.write(3, 3, 1.5)
    offset.write(4, 2, 'mid')
    wb.set_active_sheet(active)
    for i, ws in enumerate(wb._Workbook__worksheets):
        ws.set_selected(i == active)
        ws.set_sheet_visible(i == active)
    return wb


def tabs_book(names, active):
    wb = xlwt.Workbook()
    for i, name in enumerate(names):
        ws = wb.add_sheet(name)
        ws.write(0, 0, 'sheet')
        ws.write(0, 1, name)
        ws.write(1, 0, i + 1)
        ws.write(1, 1, (i + 1) * 10)
    wb.set_active_sheet(active)
    for i, ws in enumerate(wb._Workbook__worksheets):
        ws.set_selected(i == active)
        ws.set_sheet_visible(i == active)
    return wb


# ------------------------------------------------------ compound file writer

FREE = 0xFFFFFFFF
END = 0xFFFFFFFE
FATSECT = 0xFFFFFFFD
DIFSECT = 0xFFFFFFFC
NOSTREAM = 0xFFFFFFFF


class Node(object):
    def __init__(self, name, data=None, children=None):
        self.name = name
        self.data = data              # bytes for a stream, None for a storage
        self.children = children or []
        self.sid = None
        self.left = self.right = self.child = NOSTREAM
        self.start = END
        self.size = 0


def cfb_key(name):
    return (len(name), name.upper())


def balanced(nodes):
    """Root of a binary search tree over `nodes` (in compound-file order)."""
    if not nodes:
        return NOSTREAM
    mid = len(nodes) // 2
    node = nodes[mid]
    node.left = balanced(nodes[:mid])
    node.right = balanced(nodes[mid + 1:])
    return node.sid


def pack_compound(children, sector_shift=9, min_fat_sectors=0):
    ss = 1 << sector_shift
    per_sector = ss // 4
    root = Node('Root Entry', children=children)
    nodes = []

    def number(node):
        node.sid = len(nodes)
        nodes.append(node)
        for ch in node.children:
            number(ch)
    number(root)
    for node in nodes:
        if node.children:
            node.child = balanced(sorted(node.children, key=lambda n: cfb_key(n.name)))

    sectors = []          # payload of every sector, in order
    fat = {}

    def put_chain(blob):
        count = max(1, (len(blob) + ss - 1) // ss)
        first = len(sectors)
        for i in range(count):
            sectors.append(blob[i * ss:(i + 1) * ss].ljust(ss, b'\0'))
            fat[first + i] = first + i + 1 if i + 1 < count else END
        return first

    mini = bytearray()
    minifat = []
    for node in nodes[1:]:
        if node.data is None:
            continue
        node.size = len(node.data)
        if node.size == 0:
            continue
        if node.size < 4096:
            first = len(mini) // 64
            count = (node.size + 63) // 64
            for i in range(count):
                minifat.append(first + i + 1 if i + 1 < count else END)
            mini += node.data.ljust(count * 64, b'\0')
            node.start = first
        else:
            node.start = put_chain(node.data)
    if mini:
        root.start = put_chain(bytes(mini))
        root.size = len(mini)
    minifat_start = END
    if minifat:
        minifat_start = put_chain(b''.join(struct.pack('<I', v) for v in minifat))

    def dir_entry(node):
        if node is None:
            return (b'\0' * 64 + struct.pack('<HBB', 0, 0, 0)
                    + struct.pack('<III', NOSTREAM, NOSTREAM, NOSTREAM)
                    + b'\0' * 36 + struct.pack('<IQ', 0, 0))
        raw = node.name.encode('utf-16-le')
        kind = 5 if node is root else (1 if node.data is None else 2)
        return (raw.ljust(64, b'\0') + struct.pack('<HBB', len(raw) + 2, kind, 1)
                + struct.pack('<III', node.left, node.right, node.child)
                + b'\0' * 36 + struct.pack('<IQ', node.start, node.size))
    directory = b''.join(dir_entry(n) for n in nodes)
    while len(directory) % ss:
        directory += dir_entry(None)
    dir_start = put_chain(directory)
    dir_sectors = len(directory) // ss

    content = len(sectors)
    fat_count = max(1, min_fat_sectors)
    while True:
        difat_count = 0
        if fat_count > 109:
            difat_count = (fat_count - 109 + per_sector - 2) // (per_sector - 1)
        if fat_count * per_sector >= content + fat_count + difat_count and fat_count >= min_fat_sectors:
            break
        fat_count += 1
    fat_ids = list(range(content, content + fat_count))
    difat_ids = list(range(content + fat_count, content + fat_count + difat_count))
    for s in fat_ids:
        fat[s] = FATSECT
    for s in difat_ids:
        fat[s] = DIFSECT
    table = [fat.get(i, FREE) for i in range(fat_count * per_sector)]
    for i in range(fat_count):
        sectors.append(b''.join(struct.pack('<I', v) for v in table[i * per_sector:(i + 1) * per_sector]))
    rest = fat_ids[109:]
    for i in range(difat_count):
        chunk = rest[i * (per_sector - 1):(i + 1) * (per_sector - 1)]
        chunk += [FREE] * (per_sector - 1 - len(chunk))
        nxt = difat_ids[i + 1] if i + 1 < difat_count else END
        sectors.append(b''.join(struct.pack('<I', v) for v in chunk + [nxt]))

    head = fat_ids[:109] + [FREE] * (109 - min(109, fat_count))
    major = 4 if sector_shift == 12 else 3
    header = (b'\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1' + b'\0' * 16
              + struct.pack('<HHHHH', 0x3E, major, 0xFFFE, sector_shift, 6) + b'\0' * 6
              + struct.pack('<IIII', dir_sectors if major == 4 else 0, fat_count, dir_start, 0)
              + struct.pack('<IIIII', 4096, minifat_start, (len(minifat) * 4 + ss - 1) // ss,
                            difat_ids[0] if difat_ids else END, difat_count)
              + b''.join(struct.pack('<I', v) for v in head))
    return header.ljust(ss, b'\0') + b''.join(sectors)


def insert_filepass(biff):
    """The workbook stream with a FILEPASS record right after its first BOF."""
    bof_len = struct.unpack('<H', biff[2:4])[0]
    cut = 4 + bof_len
    payload = struct.pack('<HHH', 1, 1, 1) + b'\x11' * 48   # RC4, version 1.1
    return biff[:cut] + struct.pack('<HH', 0x002F, len(payload)) + payload + biff[cut:]


def records(biff):
    """(offset, type, length) of every record up to the padding."""
    out = []
    at = 0
    while at + 4 <= len(biff):
        kind, size = struct.unpack('<HH', biff[at:at + 4])
        if kind == 0 and size == 0:
            break
        out.append((at, kind, size))
        at += 4 + size
    return out


def insert_second_dimension(biff):
    """A second, far larger DIMENSIONS record in the last sheet: FreeXL then
    frees the sheet's cell array by the larger size and crashes."""
    recs = records(biff)
    last_bof = max(at for at, kind, _ in recs if kind == 0x0809)
    at, _, size = next(r for r in recs if r[0] > last_bof and r[1] == 0x0200)
    cut = at + 4 + size
    payload = struct.pack('<IIHHH', 0, 0x00100000, 0, 255, 0)
    return biff[:cut] + struct.pack('<HH', 0x0200, len(payload)) + payload + biff[cut:]


def widen(biff):
    """Moves column B to column 1002 (index 1001) and column C to index 1500,
    past anything BIFF8 allows but within what FreeXL reads, and widens the
    sheet's DIMENSIONS to match."""
    out = bytearray(biff)
    moved = {1: 1001, 2: 1500}
    for at, kind, size in records(biff):
        body = at + 4
        if kind == 0x0200:                       # DIMENSIONS: colMac
            struct.pack_into('<H', out, body + 10, 1600)
        elif kind in (0x027E, 0x00FD, 0x0203):   # RK, LABELSST, NUMBER
            col = struct.unpack_from('<H', out, body + 2)[0]
            struct.pack_into('<H', out, body + 2, moved.get(col, col))
    return bytes(out)


def wide_book():
    wb = xlwt.Workbook()
    ws = wb.add_sheet('Wide')
    # no two numbers side by side: xlwt would merge them into one MULRK
    ws.write(0, 0, 'h')
    ws.write(0, 1, 'i')
    ws.write(1, 0, 1)
    ws.write(1, 2, 3)
    ws.write(2, 1, 2)
    ws.write(3, 2, 4)
    return wb


def formula_book():
    wb = xlwt.Workbook()
    ws = wb.add_sheet('Calc')
    for c, h in enumerate(['x', 'double', 'label', 'flag', 'err', 'blank', 'wide']):
        ws.write(0, c, h)
    for r, x in enumerate([1.5, 2, -4.25], start=1):
        ws.write(r, 0, x)
        ws.write(r, 1, xlwt.Formula('A%d*2' % (r + 1)))
        ws.write(r, 2, xlwt.Formula('"n"&A%d' % (r + 1)))
    ws.write(1, 3, xlwt.Formula('A2>1'))
    ws.write(2, 3, xlwt.Formula('A3>5'))
    ws.write(1, 4, xlwt.Formula('A2/0'))
    ws.write(1, 5, xlwt.Formula('""'))
    ws.write(1, 6, xlwt.Formula('"x"'))
    return wb


def string_record(text):
    """A BIFF8 STRING record: compressed when every character fits a byte."""
    try:
        body = struct.pack('<HB', len(text), 0) + text.encode('latin-1')
    except UnicodeEncodeError:
        body = struct.pack('<HB', len(text), 1) + text.encode('utf-16-le')
    return struct.pack('<HH', 0x0207, len(body)) + body


def cache_results(biff, results):
    """Writes the results {(row, col): value} into the FORMULA records: a
    float, a str (then a STRING record follows), a bool, or ('error', code)."""
    out = bytearray()
    done = 0
    for at, kind, size in records(biff):
        if kind != 0x0006:
            continue
        row, col = struct.unpack_from('<HH', biff, at + 4)
        if (row, col) not in results:
            continue
        value = results[(row, col)]
        record = bytearray(biff[at:at + 4 + size])
        after = b''
        if isinstance(value, bool):
            record[10:18] = struct.pack('<BBBBHH', 1, 0, int(value), 0, 0, 0xFFFF)
        elif isinstance(value, float):
            record[10:18] = struct.pack('<d', value)
        elif isinstance(value, str):
            record[10:18] = struct.pack('<BBBBHH', 0, 0, 0, 0, 0, 0xFFFF)
            after = string_record(value)
        else:
            record[10:18] = struct.pack('<BBBBHH', 2, 0, value[1], 0, 0, 0xFFFF)
        out += biff[done:at] + record + after
        done = at + 4 + size
    return bytes(out + biff[done:])


def summary_stream():
    return b'\xFE\xFF' + b'\0' * 46


def main():
    mixed_book().save(path('mixed.xls'))
    mixed_book(active=1).save(path('mixed_offset_active.xls'))
    tabs_book(['First', 'Second', 'Third'], 1).save(path('active_second.xls'))
    tabs_book(['Donn\u00e9es', '\u03a9mega', 'Zeta'], 1).save(path('active_unicode.xls'))

    small = tabs_book(['One', 'Two', 'Three'], 2).get_biff_data()
    assert len(small) < 4096, len(small)
    with open(path('ministream.xls'), 'wb') as f:
        f.write(pack_compound([Node('Workbook', small),
                               Node('\x05SummaryInformation', summary_stream()),
                               Node('\x05DocumentSummaryInformation', summary_stream())]))

    big = tabs_book(['Left', 'Right'], 1).get_biff_data().ljust(4608, b'\0')
    decoy = tabs_book(['Left', 'Right'], 0).get_biff_data().ljust(4608, b'\0')
    with open(path('difat.xls'), 'wb') as f:
        f.write(pack_compound([Node('\x05SummaryInformation', summary_stream()),
                               Node('Workbook', big),
                               Node('MBD0000002A', children=[Node('Workbook', decoy)])],
                              min_fat_sectors=110))

    with open(path('sector4k.xls'), 'wb') as f:
        f.write(pack_compound([Node('Workbook', big)], sector_shift=12))

    locked = insert_filepass(tabs_book(['Only'], 0).get_biff_data()).ljust(4608, b'\0')
    with open(path('protected.xls'), 'wb') as f:
        f.write(pack_compound([Node('Workbook', locked)]))

    wide = widen(wide_book().get_biff_data()).ljust(4608, b'\0')
    with open(path('wide.xls'), 'wb') as f:
        f.write(pack_compound([Node('Workbook', wide)]))

    formulas = cache_results(formula_book().get_biff_data(), {
        (1, 1): 3.0, (2, 1): 4.0, (3, 1): -8.5,
        (1, 2): 'n1.5', (2, 2): 'n2', (3, 2): 'n-4.25',
        (1, 3): True, (2, 3): False,
        (1, 4): ('error', 0x07),
        (1, 6): '\u03a9 wide',
    })
    with open(path('formulas.xls'), 'wb') as f:
        f.write(pack_compound([Node('Workbook', formulas.ljust(4608, b'\0'))]))

    crash = insert_second_dimension(tabs_book(['A', 'B'], 0).get_biff_data()).ljust(4608, b'\0')
    with open(path('two_dimensions.xls'), 'wb') as f:
        f.write(pack_compound([Node('Workbook', crash)]))


if __name__ == '__main__':
    main()
