# Reads an XLSX workbook with nothing but the zip and XML modules, for the
# export tests: prints JSON with the sheets' names and, for the first sheet,
# each cell's reference, type, text, whether its font is bold and whether its
# number format is text, the frozen pane and the column widths.
import json
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}
ESCAPE = re.compile(r"_x([0-9A-Fa-f]{4})_")


def text_of(element):
    """The text of a cell's runs, its _xHHHH_ escapes read as the sheet's readers read them."""
    raw = "".join(t.text or "" for t in element.iter("{%s}t" % NS["m"]))
    return ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), raw)


with zipfile.ZipFile(sys.argv[1]) as z:
    workbook = ET.fromstring(z.read("xl/workbook.xml"))
    sheets = [s.get("name") for s in workbook.find("m:sheets", NS)]
    styles = ET.fromstring(z.read("xl/styles.xml"))
    fonts = styles.find("m:fonts", NS).findall("m:font", NS)
    xfs = styles.find("m:cellXfs", NS).findall("m:xf", NS)
    shared = []
    if "xl/sharedStrings.xml" in z.namelist():
        for si in ET.fromstring(z.read("xl/sharedStrings.xml")).findall("m:si", NS):
            shared.append(text_of(si))
    sheet = ET.fromstring(z.read("xl/worksheets/sheet1.xml"))

rows = []
for row in sheet.find("m:sheetData", NS).findall("m:row", NS):
    cells = []
    for c in row.findall("m:c", NS):
        kind = c.get("t", "n")
        if kind == "inlineStr":
            text = text_of(c)
        elif kind == "s":
            text = shared[int(c.find("m:v", NS).text)]
        else:
            v = c.find("m:v", NS)
            text = v.text if v is not None else ""
        xf = xfs[int(c.get("s", "0"))]
        font = fonts[int(xf.get("fontId", "0"))]
        cells.append({
            "ref": c.get("r"),
            "type": kind,
            "text": text,
            "formula": c.find("m:f", NS) is not None,
            "bold": font.find("m:b", NS) is not None,
            "textFormat": xf.get("numFmtId") == "49",
        })
    rows.append(cells)

pane = sheet.find("m:sheetViews/m:sheetView/m:pane", NS)
cols = sheet.find("m:cols", NS)
print(json.dumps({
    "sheets": sheets,
    "rows": rows,
    "pane": None if pane is None else {"ySplit": pane.get("ySplit"), "state": pane.get("state"),
                                       "topLeftCell": pane.get("topLeftCell")},
    "widths": [] if cols is None else [float(c.get("width")) for c in cols.findall("m:col", NS)],
}))
