#!/usr/bin/env python3
"""Writes hostile or broken backup archives for the validation tests.

usage: craft_backup.py CASE OUT [DB]   one of the cases below; DB: a real database file to archive
       craft_backup.py tamper IN OUT     copies IN, changing one byte of the first invoice member
CASE "path:<p>" archives one more file under the record path <p>.
"""
import hashlib
import json
import sys
import zipfile

DB = b"SQLite format 3\x00" + b"\x00" * 100
PDF = b"%PDF-1.4 invoice\n" * 20


def record(path, data):
    return {"path": path, "sha256": hashlib.sha256(data).hexdigest(), "size": len(data)}


def manifest(records, **overrides):
    m = {"application_version": "v5.0", "created_at": "2026-08-12T10:00:00+00:00", "files": records,
         "format": "pellamon-backup", "schema_version": 3, "version": 1}
    m.update(overrides)
    return json.dumps(m, indent=2, sort_keys=True).encode()


def write(out, members, manifest_bytes=None, records=None, tweak=None):
    """members: list of (name, data); the manifest goes first unless manifest_bytes is False."""
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, allowZip64=True) as z:
        if manifest_bytes is not False:
            z.writestr("backup_manifest.json", manifest_bytes if manifest_bytes is not None else manifest(records))
        for name, data in members:
            z.writestr(name, data)
        if tweak:
            tweak(z)


def standard(extra_records=(), extra_members=()):
    records = [record("pellamon.db", DB), record("Invoices/case-1/Smith Invoice.pdf", PDF)]
    members = [("data/pellamon.db", DB), ("data/Invoices/case-1/Smith Invoice.pdf", PDF)]
    return records + list(extra_records), members + list(extra_members)


def listed(path, data=b"x"):
    """A record for `path` and the member its normalised name would have."""
    parts = [p for p in path.split("/") if p not in ("", ".")]
    return [record(path, data)], [("data/" + "/".join(parts), data)]


def case(name, out):
    if name == "valid":
        r, m = standard(*listed("Invoices//case-2/./b.pdf"))
        write(out, m, records=r)
    elif name == "not_zip":
        open(out, "wb").write(b"PK\x03\x04 this is not an archive")
    elif name == "duplicate":
        r, m = standard()
        write(out, m + [m[1]], records=r)
    elif name in ("case_duplicate", "case_duplicate_accented", "case_duplicate_manifest"):
        # Different names that Windows' case-insensitive file system would put in one place.
        first, second = {"case_duplicate": ("Invoices/a.pdf", "invoices/A.pdf"),
                         "case_duplicate_accented": ("Invoices/\u00c9t\u00e9.pdf", "Invoices/\u00e9T\u00c9.pdf"),
                         "case_duplicate_manifest": (None, None)}[name]
        if first is None:
            r, m = standard()
            write(out, m + [("BACKUP_MANIFEST.json", b"{}")], records=r)
        else:
            r1, m1 = listed(first, b"first")
            r2, m2 = listed(second, b"second")
            r, m = standard(r1 + r2, m1 + m2)
            write(out, m, records=r)
    elif name == "no_manifest":
        r, m = standard()
        write(out, m, manifest_bytes=False)
    elif name == "too_many":
        r, m = standard()
        m += [("data/f/%05d" % i, b"") for i in range(10000)]
        write(out, m, records=r)
    elif name == "malformed":
        r, m = standard()
        write(out, m, manifest_bytes=b'{"format": "pellamon-backup", "files": [\xff]}')
    elif name == "bad_version":
        r, m = standard()
        write(out, m, manifest_bytes=manifest(r, version=2))
    elif name == "invalid_record":
        r, m = standard()
        r[1]["mtime"] = 0
        write(out, m, records=r)
    elif name == "empty_path":
        r, m = standard([{"path": "", "sha256": "0" * 64, "size": 0}])
        write(out, m, records=r)
    elif name in ("dotdot", "absolute", "dot", "backslash", "drive"):
        path = {"dotdot": "../x", "absolute": "/x", "dot": ".", "backslash": "Invoices\\..\\..\\x",
                "drive": "C:/Windows/x"}[name]
        r, m = standard([record(path, b"x")], [("data/x", b"x")])
        write(out, m, records=r)
    elif name == "excluded":
        r, m = standard(*listed("Logs/application.log"))
        write(out, m, records=r)
    elif name == "identity":
        r, m = standard(*listed("installation_identity.json"))
        write(out, m, records=r)
    elif name == "journal":
        r, m = standard(*listed("pellamon.db-journal"))
        write(out, m, records=r)
    elif name == "missing":
        r, m = standard([record("settings.json", b"{}")])
        write(out, m, records=r)
    elif name == "directory_member":
        r, m = standard([record("folder", b"")])
        write(out, m, records=r, tweak=lambda z: z.writestr(zipfile.ZipInfo("data/folder/"), b""))
    elif name == "wrong_size":
        r, m = standard()
        r[1]["size"] += 1
        write(out, m, records=r)
    elif name == "lying_size":
        # The central directory claims fewer bytes than the member really inflates to.
        r, m = standard()
        r[1]["size"] = 10
        def shrink(z):
            for info in z.infolist():
                if info.filename.endswith(".pdf"):
                    info.file_size = 10
        write(out, m, records=r, tweak=shrink)
    elif name == "too_large":
        # The sizes agree with the central directory; only their sum is beyond the limit.
        r, m = standard()
        big = 6 * 2 ** 30
        r.append({"path": "a.bin", "sha256": "0" * 64, "size": big})
        def inflate(z):
            z.writestr("data/a.bin", b"x")
            for info in z.infolist():
                if info.filename == "data/a.bin":
                    info.file_size = big
        write(out, m, records=r, tweak=inflate)
    elif name == "wrong_hash":
        r, m = standard()
        r[1]["sha256"] = hashlib.sha256(b"other").hexdigest()
        write(out, m, records=r)
    elif name == "symlink":
        r, m = standard([record("link", b"/etc/passwd")])
        def link(z):
            info = zipfile.ZipInfo("data/link")
            info.create_system = 3
            info.external_attr = (0o120777 << 16)
            z.writestr(info, b"/etc/passwd")
        write(out, m, records=r, tweak=link)
    elif name.startswith("path:"):
        r, m = standard(*listed(name[len("path:"):]))
        write(out, m, records=r)
    elif name == "file_over_folder":
        # A file record named like a folder of the data folder (and no invoice inside it).
        r, m = listed("Invoices", b"one file where a folder of invoices is")
        write(out, [("data/pellamon.db", DB)] + m, records=[record("pellamon.db", DB)] + r)
    elif name == "nested_record":
        r1, m1 = listed("Invoices/a.pdf")
        r2, m2 = listed("Invoices/a.pdf/b.pdf")
        r, m = standard(r1 + r2, m1 + m2)
        write(out, m, records=r)
    elif name == "directory_attribute":
        # Marked as a folder in its MS-DOS attributes but named without the trailing "/".
        r, m = standard([record("folder", b"")])
        def folder(z):
            info = zipfile.ZipInfo("data/folder")
            info.external_attr = 0x10
            z.writestr(info, b"")
        write(out, m, records=r, tweak=folder)
    elif name == "newer_schema":
        r, m = standard()
        write(out, m, manifest_bytes=manifest(r, schema_version=4))
    elif name == "unexpected":
        r, m = standard()
        write(out, m + [("data/extra.txt", b"x")], records=r)
    elif name == "two_databases":
        r, m = standard(*listed("old/other.db"))
        write(out, m, records=r)
    else:
        raise SystemExit("unknown case " + name)


def tamper(src, out):
    with zipfile.ZipFile(src) as zin, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as zout:
        changed = False
        for info in zin.infolist():
            data = zin.read(info.filename)
            if not changed and info.filename.startswith("data/Invoices/"):
                data = data[:5] + bytes([data[5] ^ 1]) + data[6:]
                changed = True
            zout.writestr(info.filename, data)
        if not changed:
            raise SystemExit("no invoice member")


if __name__ == "__main__":
    if len(sys.argv) > 3 and sys.argv[1] != "tamper":
        DB = open(sys.argv[3], "rb").read()
    if sys.argv[1] == "tamper":
        tamper(sys.argv[2], sys.argv[3])
    else:
        case(sys.argv[1], sys.argv[2])
