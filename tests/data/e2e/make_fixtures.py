#!/usr/bin/python3
"""Writes the Norris straight-line set (../nist/Norris.csv) in the other data
file kinds the program opens: EU CSV, xlsx (openpyxl) and xls (xlwt), so the
end-to-end tests can expect the same certified statistics from every kind.
Run with Debian's interpreter (python3-openpyxl, python3-xlwt):
    /usr/bin/python3 tests/data/e2e/make_fixtures.py
"""
import csv
import datetime
import os

import openpyxl
import xlwt

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, '..', 'nist', 'Norris.csv')


def rows():
    with open(SOURCE, newline='') as f:
        table = list(csv.reader(f))
    return table[0], table[1:]


def eu_csv(header, data):
    with open(os.path.join(HERE, 'norris_eu.csv'), 'w', newline='') as f:
        f.write(';'.join(header) + '\r\n')
        for r in data:
            f.write(';'.join(v.replace('.', ',') for v in r) + '\r\n')


def xlsx(header, data):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = 'Norris'
    ws.append(header)
    for r in data:
        ws.append([float(v) for v in r])
    stamp = datetime.datetime(2024, 1, 1, 12, 0, 0)
    wb.properties.created = stamp
    wb.properties.modified = stamp
    wb.save(os.path.join(HERE, 'norris.xlsx'))


def xls(header, data):
    wb = xlwt.Workbook()
    ws = wb.add_sheet('Norris')
    for c, h in enumerate(header):
        ws.write(0, c, h)
    for i, r in enumerate(data, start=1):
        for c, v in enumerate(r):
            ws.write(i, c, float(v))
    wb.save(os.path.join(HERE, 'norris.xls'))


if __name__ == '__main__':
    header, data = rows()
    eu_csv(header, data)
    xlsx(header, data)
    xls(header, data)
