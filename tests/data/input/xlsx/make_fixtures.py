#!/usr/bin/python3
"""Writes the xlsx fixtures of the reader tests with openpyxl (a real
spreadsheet writer, independent of the test helper). Run it from anywhere:
    /usr/bin/python3 tests/data/input/xlsx/make_fixtures.py
"""
import datetime
import os

import openpyxl

HERE = os.path.dirname(os.path.abspath(__file__))
STAMP = datetime.datetime(2024, 1, 1, 12, 0, 0)


def mixed():
    wb = openpyxl.Workbook()
    notes = wb.active
    notes.title = "Notes"
    notes["A1"] = "not the active sheet"
    notes["B2"] = 42

    ws = wb.create_sheet("Data")
    ws.append(["x", "y", "share", "fixed", "when", "sum"])
    ws.append([8.8, 0.1, 0.25, 3.14159, datetime.date(2021, 3, 14), "=A2+B2"])
    ws.append([1, None, 0.125, 2, datetime.datetime(2000, 2, 29, 10, 30), "=A3*2"])
    ws.append([-2.5, 1e-7, 1, 1234.5, datetime.date(1999, 12, 31), "label"])
    for row in range(2, 5):
        ws.cell(row, 3).number_format = "0.00%"
        ws.cell(row, 4).number_format = "0.00"
    ws["E2"].number_format = "yyyy-mm-dd"
    ws["E3"].number_format = "dd.mm.yyyy hh:mm"
    ws["E4"].number_format = "mm-dd-yy"  # built-in format 14
    wb.active = 1

    wb.properties.created = STAMP
    wb.properties.modified = STAMP
    wb.save(os.path.join(HERE, "openpyxl_mixed.xlsx"))


if __name__ == "__main__":
    mixed()
