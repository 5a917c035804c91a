#!/usr/bin/env bash
# Builds the inspection's fuzz target with clang (libFuzzer, ASan, UBSan) and
# runs it from a small seed corpus.
# Usage: bash tests/inspect/fuzz/run_fuzz.sh [seconds] [work folder]
# The inspection's own sources are built as C++20: they use no std::expected,
# which this clang cannot compile with the system's C++ library.
set -euo pipefail
seconds=${1:-300}
root=$(cd "$(dirname "$0")/../../.." && pwd)
work=${2:-$root/build-fuzz}
mkdir -p "$work/corpus" "$work/seeds"

sources=(
  "$root"/tests/inspect/fuzz/inspect_fuzz.cpp "$root"/tests/support/invoice_fixture.cpp
  "$root"/src/inspect/{original_scan,invoice_xml,xml_reader,zip_entries,charset_labels,charset_decode,single_byte_tables}.cpp
  "$root"/src/inspect/{multi_byte_decoders,code_point_tables,multi_byte_indexes}.cpp
  "$root"/src/core/{text,vat,unicode,unicode_tables}.cpp
)
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/src" -I"$root/tests" "${sources[@]}" -lexpat -lzip -o "$work/inspect_fuzz"

python3 - "$work/seeds" <<'PY'
import io, sys, zipfile
out = sys.argv[1]
def doc(encoding="", name="G\u1ea1o t\u1ebb", doctype=""):
    decl = '<?xml version="1.0"%s?>' % (' encoding="%s"' % encoding if encoding else "")
    body = ("<HDon><DLHDon Id=\"d\"><TTChung><KHMSHDon>1</KHMSHDon><KHHDon>C25TAB</KHHDon>"
            "<SHDon>0000457</SHDon><NLap>2025-03-01</NLap></TTChung><NDHDon>"
            "<NBan><MST>0101234567-001</MST></NBan><NMua><MST>0309876543</MST></NMua>"
            "<DSHHDVu><HHDVu><THHDVu>%s</THHDVu><DVTinh>kg</DVTinh><SLuong>1</SLuong>"
            "<DGia>2</DGia><ThTien>2</ThTien><TSuat>5%%</TSuat></HHDVu></DSHHDVu>"
            "</NDHDon></DLHDon></HDon>" % name)
    return decl + doctype + body
def write(name, data):
    open("%s/%s" % (out, name), "wb").write(data)
write("plain.xml", doc().encode())
write("cp1258.xml", doc("windows-1258", "\u0110\u01a1n").encode("cp1258"))
# One document in each legacy multi-byte encoding (Python's codec names).
for label, codec, name in [("gb18030", "gb18030", "\u5927\u7c73 \u20ac \U00020000"), ("gbk", "gbk", "\u5927\u7c73"),
                           ("big5", "big5", "\u7a3b\u7c73"), ("euc-jp", "euc_jp", "\u304a\u7c73 \uff71"),
                           ("iso-2022-jp", "iso2022_jp", "\u304a\u7c73"), ("shift_jis", "shift_jis", "\u304a\u7c73 \uff71"),
                           ("euc-kr", "euc_kr", "\uc30c")]:
    write("%s.xml" % label, doc(label, name).encode(codec))
write("ns.xml", doc().replace("<DLHDon", "<a:DLHDon xmlns:a=\"u\"").replace("</DLHDon>", "</a:DLHDon>").encode())
write("doctype.xml", doc(doctype='<!DOCTYPE HDon [<!ENTITY e "x">]>', name="&e;").encode())
buf = io.BytesIO()
with zipfile.ZipFile(buf, "w") as z:
    z.writestr("readme.txt", "read me")
    z.writestr(zipfile.ZipInfo("HD.XML"), doc().replace("0000457", "458"))
    z.writestr("data/hd.xml", doc(), compress_type=zipfile.ZIP_DEFLATED)
write("bundle.zip", buf.getvalue())
PY

cd "$work"
./inspect_fuzz corpus seeds -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1
