#!/usr/bin/env python3
"""A fake ZOVA accounting server for tests and demos (standard library only).

It speaks HTTPS on 127.0.0.1 and answers every request the program makes:
the sign-in page, session authentication and information, the model calls
(download-account workspace, group check, user and company reads, account
registration, the tax-portal pull, the two invoice lists) and the two
original-file downloads, from a JSON fixture (see README.md and
sample.json). Sessions live in a "session_id" cookie.

A plain-HTTP control port on 127.0.0.1 lets tests load fixtures, queue
faults for coming requests and read the log of every request received:

  GET  /ready              200 "ok"
  POST /fixture            load a fixture (the body); clears sessions,
                           faults and the log
  POST /reset              reload the fixture given at start
  POST /faults             queue one fault (an object) or several (a list)
  POST /faults/clear       drop the queued faults
  GET  /requests           the request log, a JSON list
  POST /requests/clear     empty the request log
  POST /sessions/expire    forget every session
  GET  /data               the current data (fixture plus registrations)

Start by hand:
  python3 tests/fakeserver/server.py --port 8443 \\
      --fixture tests/fakeserver/sample.json \\
      --cert build/testcerts/server.pem --key build/testcerts/server.key
When started, it prints one line "READY https=<port> control=<port>".
"""

import argparse
import base64
import copy
import http.server
import io
import json
import re
import secrets
import select
import socket
import ssl
import struct
import sys
import threading
import time
import zipfile

DB = "zantor"
SESSION_COOKIE = "session_id"
ACCOUNTING_GROUP = "account.group_account_user"


# --- JSON that keeps numbers exactly as written ---------------------------

class RawNumber(str):
    """A JSON number with a fraction or exponent, kept as its exact text."""


def loads(text):
    return json.loads(text, parse_float=RawNumber)


def dumps(value):
    out = []
    _dump(value, out)
    return "".join(out)


def _dump(v, out):
    if isinstance(v, RawNumber):
        out.append(str.__str__(v))
    elif v is None or isinstance(v, (bool, int, float)):
        out.append(json.dumps(v))
    elif isinstance(v, str):
        out.append(json.dumps(v, ensure_ascii=False))
    elif isinstance(v, dict):
        out.append("{")
        for i, (k, item) in enumerate(v.items()):
            if i:
                out.append(",")
            out.append(json.dumps(str(k), ensure_ascii=False))
            out.append(":")
            _dump(item, out)
        out.append("}")
    elif isinstance(v, (list, tuple)):
        out.append("[")
        for i, item in enumerate(v):
            if i:
                out.append(",")
            _dump(item, out)
        out.append("]")
    else:
        raise TypeError("cannot write %r as JSON" % (v,))


# --- Errors the server answers with ---------------------------------------

class RpcError(Exception):
    """A JSON-RPC failure: status 200 with an "error" object."""

    def __init__(self, name, message):
        super().__init__(message)
        self.name = name
        self.message = message


def session_expired():
    return RpcError("odoo.http.SessionExpiredException", "Session expired")


def access_error(message="Bạn không có quyền truy cập dữ liệu này."):
    return RpcError("odoo.exceptions.AccessError", message)


def validation_error(message):
    return RpcError("odoo.exceptions.ValidationError", message)


# --- Server state -----------------------------------------------------------

def vat(code):
    return str(code).strip().replace("-", "").upper()


class State:
    """Fixture data, sessions, queued faults and the request log."""

    def __init__(self, fixture):
        self.lock = threading.Lock()
        self.initial = copy.deepcopy(fixture)
        self.load(fixture)

    def load(self, fixture):
        with self.lock:
            self.data = copy.deepcopy(fixture)
            for key in ("users", "download_accounts", "companies", "documents", "invoices"):
                self.data.setdefault(key, [])
            self.sessions = {}  # session id -> uid, or None before sign-in
            self.faults = []
            self.log = []
            self.pulls = []

    # Requests and faults.

    def record(self, entry):
        with self.lock:
            self.log.append(entry)

    def note(self, entry, key, value):
        """Adds what became known later (e.g. the client hung up) to a
        recorded request."""
        with self.lock:
            entry[key] = value

    def take_fault(self, method, path):
        with self.lock:
            for i, fault in enumerate(self.faults):
                want_path = fault.get("path")
                if want_path is not None and not path.startswith(want_path):
                    continue
                want_method = fault.get("method")
                if want_method is not None and want_method != method:
                    continue
                if fault.get("skip", 0) > 0:  # let this many matching requests pass first
                    fault["skip"] -= 1
                    continue
                count = fault.get("count", 1)
                if count <= 1:
                    del self.faults[i]
                else:
                    fault["count"] = count - 1
                return fault
        return None

    # Sessions.

    def new_session(self, uid=None):
        sid = secrets.token_hex(20)
        with self.lock:
            self.sessions[sid] = uid
        return sid

    def session_uid(self, sid):
        with self.lock:
            return self.sessions.get(sid) if sid else None

    def has_session(self, sid):
        with self.lock:
            return sid in self.sessions

    def drop_session(self, sid):
        with self.lock:
            self.sessions.pop(sid, None)

    # Data.

    def user(self, uid):
        return next((u for u in self.data["users"] if u.get("id") == uid), None)

    def user_by_login(self, login):
        """Log-ins match without surrounding blanks and without regard to case."""
        if not isinstance(login, str):
            return None
        wanted = login.strip().casefold()
        return next((u for u in self.data["users"] if str(u.get("login", "")).casefold() == wanted), None)

    def download_account(self, account_id):
        return next((a for a in self.data["download_accounts"] if a.get("id") == account_id), None)

    def company(self, company_id):
        return next((c for c in self.data["companies"] if c.get("id") == company_id), None)


# --- Fixture queries ----------------------------------------------------------

def _comparable(a, b):
    if isinstance(a, bool) or isinstance(b, bool):
        return isinstance(a, bool) and isinstance(b, bool)
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        return True
    return isinstance(a, str) and isinstance(b, str)


def term_holds(record, term):
    if not isinstance(term, list) or len(term) != 3:
        raise validation_error("Điều kiện lọc không hợp lệ: %s" % dumps(term))
    field, op, value = term
    have = record.get(field, False)
    if isinstance(have, list) and have:  # many-to-one given as [id, name]
        have = have[0]
    if op == "=":
        return have == value
    if op == "!=":
        return have != value
    if op == "in":
        return have in value
    if op == "not in":
        return have not in value
    if op in (">", ">=", "<", "<="):
        if not _comparable(have, value):
            return False
        return {">": have > value, ">=": have >= value, "<": have < value, "<=": have <= value}[op]
    raise validation_error("Toán tử lọc không hỗ trợ: %s" % op)


def domain_holds(record, domain):
    if not isinstance(domain, list):
        raise validation_error("Miền lọc không hợp lệ.")
    for term in domain:
        if term == "&":
            continue
        if not term_holds(record, term):
            return False
    return True


def search_read(records, args, kwargs, relation_names):
    domain = args[0] if args else kwargs.get("domain", [])
    found = [r for r in records if domain_holds(r, domain)]
    order = kwargs.get("order") or "id asc"
    if order not in ("id asc", "id desc", "id"):
        raise validation_error("Thứ tự không hỗ trợ: %s" % order)
    found.sort(key=lambda r: r.get("id", 0), reverse=order == "id desc")
    offset = kwargs.get("offset") or 0
    limit = kwargs.get("limit")
    found = found[offset:]
    if limit:
        found = found[:limit]
    fields = kwargs.get("fields") or []
    return [project(r, fields, relation_names) for r in found]


def project(record, fields, relation_names):
    """The record as the server sends it: "id" and the requested fields; a
    many-to-one as [id, display name]; absent values as false; then the
    record's "_override" members as given."""
    out = {"id": record.get("id")}
    for name in fields:
        value = record.get(name, False)
        if name in relation_names and isinstance(value, int) and not isinstance(value, bool):
            value = [value, relation_names[name](value)]
        if value is None or value == "":
            value = False
        out[name] = value
    out.update(record.get("_override", {}))
    return out


# --- Original files ---------------------------------------------------------

def original_bytes(record):
    """(bytes, content type, file extension) of a record's original, or None."""
    original = record.get("original")
    if original is None:
        return None
    if isinstance(original, str):
        return original.encode("utf-8"), "application/xml", "xml"
    if "base64" in original:
        data = base64.b64decode(original["base64"])
        kind = "zip" if data[:4] == b"PK\x03\x04" else "xml"
        return data, original.get("content_type", "application/" + kind), kind
    if "zip" in original:
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
            for name, content in original["zip"].items():
                # A fixed time stamp: the same fixture gives the same bytes.
                entry = zipfile.ZipInfo(name, date_time=(2025, 1, 1, 0, 0, 0))
                z.writestr(entry, content, compress_type=zipfile.ZIP_DEFLATED)
        return buf.getvalue(), "application/zip", "zip"
    return None


# --- HTTPS handler ----------------------------------------------------------

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "ZovaFake/1.0"
    timeout = 120

    def log_message(self, fmt, *args):
        if self.server.verbose:
            sys.stderr.write("fake server: " + (fmt % args) + "\n")

    def do_GET(self):
        self.serve("GET")

    def do_POST(self):
        self.serve("POST")

    # Plumbing.

    def cookies(self):
        jar = {}
        for header in self.headers.get_all("Cookie") or []:
            for part in header.split(";"):
                name, sep, value = part.strip().partition("=")
                if sep:
                    jar.setdefault(name, value)
        return jar

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def send(self, status, body=b"", content_type="text/plain; charset=utf-8", headers=()):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(status)
        if status != 204:
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if status != 204 and body:
            self.wfile.write(body)

    def send_json(self, value, headers=()):
        self.send(200, dumps(value), "application/json", headers)

    def rpc_answer(self, result=None, error=None, headers=()):
        answer = {"jsonrpc": "2.0", "id": self.rpc_id}
        if error is not None:
            answer["error"] = error
        else:
            answer["result"] = result
        self.send_json(answer, headers)

    def rpc_failure(self, err):
        self.rpc_answer(error={
            "code": 200,
            "message": "Odoo Server Error",
            "data": {"name": err.name, "message": err.message, "debug": "", "arguments": [err.message]},
        })

    def drop(self):
        """Closes the connection at once, without an answer."""
        self.close_connection = True
        try:
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
        except OSError:
            pass

    def hang_up(self):
        """Ends the connection in order (what was sent arrives first), without
        the rest of the answer."""
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
            self.connection.close()
        except OSError:
            pass

    def client_hung_up(self, seconds):
        """Waits up to `seconds` for the client to close the connection; True
        when it did. Bytes that arrive meanwhile are read and dropped."""
        conn = self.connection
        until = time.monotonic() + seconds
        conn.setblocking(False)
        try:
            while True:
                left = until - time.monotonic()
                if left <= 0:
                    return False
                readable, _, _ = select.select([conn], [], [], min(left, 0.1))
                if not readable:
                    continue
                try:
                    if not conn.recv(4096):
                        return True
                except (ssl.SSLWantReadError, ssl.SSLWantWriteError, BlockingIOError):
                    continue
                except (ssl.SSLError, OSError):
                    return True
        finally:
            conn.setblocking(True)

    # Faults.

    def apply_fault(self, fault):
        """Answers as the fault says; False when the request is then to be
        answered normally (a delay alone, or a hold the client sat out)."""
        if fault.get("hold"):
            held = time.monotonic()
            if self.client_hung_up(float(fault["hold"])):
                self.server.state.note(self.log_entry, "client_closed_after", round(time.monotonic() - held, 3))
                self.close_connection = True
                return True
        if fault.get("delay"):
            time.sleep(float(fault["delay"]))
        if fault.get("drop"):
            self.drop()
            return True
        if "rpc_error" in fault:
            self.rpc_answer(error=fault["rpc_error"])
            return True
        if "result" in fault:
            self.rpc_answer(result=fault["result"])
            return True
        if not any(k in fault for k in ("status", "body", "body_size", "pad", "cut_after", "stall_after")):
            return False
        status = fault.get("status", 200)
        if "body_size" in fault:
            body = (fault.get("fill", "x").encode("utf-8") * int(fault["body_size"]))[: int(fault["body_size"])]
        else:
            body = fault.get("body", "")
            body = body.encode("utf-8") if isinstance(body, str) else dumps(body).encode("utf-8")
        if "pad" in fault:  # blanks before the body, for size limits
            body = fault.get("pad_fill", " ").encode("utf-8") * int(fault["pad"]) + body
        headers = list(fault.get("headers", {}).items())
        content_type = fault.get("content_type", "text/html; charset=utf-8")
        if "cut_after" in fault or "stall_after" in fault:
            sent = int(fault.get("cut_after", fault.get("stall_after")))
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[:sent])
            self.wfile.flush()
            if "stall_after" in fault:
                time.sleep(float(fault.get("stall", 30)))
            self.hang_up()
            return True
        self.send(status, body, content_type, headers)
        return True

    # Routing.

    def serve(self, method):
        raw = self.read_body()
        path = self.path
        jar = self.cookies()
        self.log_entry = {
            "method": method,
            "path": path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "cookies": jar,
            "body": raw.decode("utf-8", errors="replace"),
        }
        self.server.state.record(self.log_entry)
        self.rpc_id = None
        if method == "POST":
            try:
                self.rpc_id = loads(raw.decode("utf-8")).get("id")
            except (ValueError, AttributeError):
                pass
        fault = self.server.state.take_fault(method, path)
        if fault is not None and self.apply_fault(fault):
            return
        sid = jar.get(SESSION_COOKIE)
        if method == "GET" and path == "/quillmar/dang-nhap":
            return self.sign_in_page(sid)
        if method == "GET":
            m = re.fullmatch(r"/zantor/tai-du-lieu/file/(\d+)/xml", path)
            if m:
                return self.download_document(sid, int(m.group(1)))
            m = re.fullmatch(r"/zantor_gdt/invoice/(\d+)/download/xml", path)
            if m:
                return self.download_invoice(sid, jar.get("cids"), int(m.group(1)))
            return self.send(404, "Không tìm thấy trang.")
        if method == "POST" and (path.startswith("/web/session/") or path.startswith("/web/dataset/call_kw/")):
            return self.json_rpc(sid, path, raw)
        return self.send(404, "Không tìm thấy trang.")

    def sign_in_page(self, sid):
        headers = []
        if not self.server.state.has_session(sid):
            headers.append(("Set-Cookie", "%s=%s; Path=/; HttpOnly; SameSite=Lax" % (
                SESSION_COOKIE, self.server.state.new_session())))
        page = "<!DOCTYPE html><html><head><title>Đăng nhập ZOVA</title></head>" \
               "<body><form method=\"post\">Đăng nhập</form></body></html>"
        self.send(200, page, "text/html; charset=utf-8", headers)

    def json_rpc(self, sid, path, raw):
        if (self.headers.get("Content-Type") or "").split(";")[0].strip() != "application/json":
            return self.send(400, "Yêu cầu JSON-RPC phải có Content-Type application/json.")
        try:
            request = loads(raw.decode("utf-8"))
            if (not isinstance(request, dict) or request.get("jsonrpc") != "2.0"
                    or request.get("method") != "call" or not isinstance(request.get("params"), dict)):
                raise ValueError("not a JSON-RPC call")
        except ValueError as err:
            return self.rpc_failure(RpcError("werkzeug.exceptions.BadRequest", "Yêu cầu không hợp lệ: %s" % err))
        params = request["params"]
        try:
            if path == "/web/session/authenticate":
                return self.authenticate(sid, params)
            if path == "/web/session/get_session_info":
                return self.rpc_answer(self.session_info(sid))
            uid = self.server.state.session_uid(sid)
            if uid is None:
                raise session_expired()
            model, method = path[len("/web/dataset/call_kw/"):].rpartition("/")[::2]
            if params.get("model") != model or params.get("method") != method:
                raise validation_error("Đường dẫn không khớp model và phương thức của yêu cầu.")
            args = params.get("args", [])
            kwargs = params.get("kwargs", {})
            if not isinstance(args, list) or not isinstance(kwargs, dict):
                raise validation_error("args phải là danh sách, kwargs phải là đối tượng.")
            with self.server.state.lock:
                result = Models(self.server.state, uid).call(model, method, args, kwargs)
            self.rpc_answer(result)
        except RpcError as err:
            self.rpc_failure(err)

    def authenticate(self, sid, params):
        state = self.server.state
        user = state.user_by_login(params.get("login"))
        if params.get("db") != DB or user is None or user.get("password") != params.get("password"):
            raise RpcError("odoo.exceptions.AccessDenied", "Sai tên đăng nhập hoặc mật khẩu.")
        state.drop_session(sid)  # a new session id after sign-in
        new_sid = state.new_session(user["id"])
        cookie = ("Set-Cookie", "%s=%s; Path=/; HttpOnly; SameSite=Lax" % (SESSION_COOKIE, new_sid))
        self.rpc_answer({
            "uid": user["id"],
            "db": DB,
            "name": user.get("name", ""),
            "username": user["login"],
            "is_admin": False,
            "user_context": {"lang": "vi_VN", "tz": "Asia/Ho_Chi_Minh", "uid": user["id"]},
        }, headers=[cookie])

    def session_info(self, sid):
        state = self.server.state
        uid = state.session_uid(sid)
        if uid is None:
            raise session_expired()
        user = state.user(uid)
        return {
            "uid": uid,
            "db": DB,
            "username": user["login"],
            "name": user.get("name", ""),
            "server_version": "17.0",
            "user_context": {"lang": "vi_VN", "tz": "Asia/Ho_Chi_Minh", "uid": uid},
        }

    # Downloads.

    def not_signed_in(self):
        self.send(303, "", headers=[("Location", "/web/login?redirect=" + self.path)])

    def send_original(self, record):
        original = original_bytes(record)
        if original is None:
            return self.send(404, "Hóa đơn chưa có tệp gốc.")
        data, content_type, ext = original
        name = "hoa-don-%s.%s" % (record["id"], ext)
        self.send(200, data, content_type, [("Content-Disposition", 'attachment; filename="%s"' % name)])

    def download_document(self, sid, doc_id):
        state = self.server.state
        uid = state.session_uid(sid)
        if uid is None:
            return self.not_signed_in()
        with state.lock:
            models = Models(state, uid)
            doc = next((d for d in models.visible_documents() if d.get("id") == doc_id), None)
        if doc is None:
            return self.send(404, "Không tìm thấy hóa đơn.")
        self.send_original(doc)

    def download_invoice(self, sid, cids, invoice_id):
        state = self.server.state
        uid = state.session_uid(sid)
        if uid is None:
            return self.not_signed_in()
        try:
            chosen = {int(c) for c in re.split(r"[,-]", cids or "") if c.strip()}
        except ValueError:
            chosen = set()
        with state.lock:
            user = state.user(uid)
            allowed = chosen & set(user.get("company_ids", []))
            invoice = next((i for i in state.data["invoices"] if i.get("id") == invoice_id), None)
        if invoice is None:
            return self.send(404, "Không tìm thấy hóa đơn.")
        if invoice.get("company_id") not in allowed:
            return self.send(403, "Hóa đơn thuộc công ty chưa được chọn.")
        self.send_original(invoice)


class Models:
    """The model methods; called with the state's lock held."""

    def __init__(self, state, uid):
        self.state = state
        self.data = state.data
        self.user = state.user(uid)

    def call(self, model, method, args, kwargs):
        handler = {
            ("zantor.tax.download.account", "workspace"): self.workspace,
            ("zantor.tax.download.account", "save_account"): self.save_account,
            ("zantor.tax.download.account", "search_invoices"): self.search_invoices,
            ("res.users", "has_group"): self.has_group,
            ("res.users", "read"): self.read_users,
            ("res.company", "read"): self.read_companies,
            ("zantor.tax.download.document", "search_read"): self.search_documents,
            ("zantor.gdt.invoice", "search_read"): self.search_invoices_of_companies,
        }.get((model, method))
        if handler is None:
            raise RpcError("builtins.AttributeError", "Không có phương thức %s của %s." % (method, model))
        return handler(args, kwargs)

    def account_ids(self):
        return list(self.user.get("download_account_ids", []))

    def company_ids(self):
        return list(self.user.get("company_ids", []))

    def visible_documents(self):
        own = set(self.account_ids())
        return [d for d in self.data["documents"]
                if d.get("account_id") in own and (not d.get("portal_only") or d.get("pulled"))]

    def workspace(self, args, kwargs):
        accounts = []
        for account_id in self.account_ids():
            account = self.state.download_account(account_id)
            if account is not None:
                accounts.append({"id": account["id"], "name": account.get("name", ""),
                                 "tax_code": account.get("tax_code", "")})
        return {"accounts": accounts, "user": {"id": self.user["id"], "name": self.user.get("name", "")}}

    def save_account(self, args, kwargs):
        if len(args) != 1 or not isinstance(args[0], dict):
            raise validation_error("save_account nhận một đối tượng.")
        values = args[0]
        name, tax, password = values.get("name"), values.get("tax_code"), values.get("gdt_password")
        if not all(isinstance(v, str) and v.strip() for v in (name, tax, password)):
            raise validation_error("Thiếu tên, mã số thuế hoặc mật khẩu cổng Thuế.")
        for account_id in self.account_ids():
            account = self.state.download_account(account_id)
            if account is not None and vat(account.get("tax_code", "")) == vat(tax):
                account["gdt_password"] = password
                return {"id": account["id"], "name": account["name"], "tax_code": account["tax_code"]}
        new_id = max([a.get("id", 0) for a in self.data["download_accounts"]] + [0]) + 1
        account = {"id": new_id, "name": name.strip(), "tax_code": vat(tax), "gdt_password": password}
        self.data["download_accounts"].append(account)
        self.user.setdefault("download_account_ids", []).append(new_id)
        return {"id": new_id, "name": account["name"], "tax_code": account["tax_code"]}

    def search_invoices(self, args, kwargs):
        if len(args) != 5 or not isinstance(args[0], list) or len(args[0]) != 1:
            raise validation_error("search_invoices nhận [id], từ ngày, đến ngày, loại, kiểu truy vấn.")
        (account_id,), first, last, kind, word = args
        if account_id not in self.account_ids():
            raise access_error()
        if kind not in ("purchase", "sold") or word not in ("query", "sco-query"):
            raise validation_error("Loại hóa đơn hoặc kiểu truy vấn không hợp lệ.")
        if not (isinstance(first, str) and isinstance(last, str) and first <= last):
            raise validation_error("Khoảng ngày không hợp lệ.")
        found = 0
        for doc in self.data["documents"]:
            if (doc.get("account_id") == account_id and doc.get("kind") == kind
                    and first <= doc.get("document_date", "") <= last and doc.get("portal_only")):
                if not doc.get("pulled"):
                    found += 1
                doc["pulled"] = True
        self.state.pulls.append([account_id, first, last, kind, word])
        return {"status": "ok", "found": found}

    def has_group(self, args, kwargs):
        if len(args) != 2 or args[0] != [self.user["id"]]:
            raise access_error()
        return bool(self.user.get("accounting")) if args[1] == ACCOUNTING_GROUP else False

    def read_users(self, args, kwargs):
        ids = args[0] if args else []
        if any(i != self.user["id"] for i in ids):
            raise access_error()
        return [{"id": self.user["id"], "company_ids": self.company_ids()} for _ in ids]

    def read_companies(self, args, kwargs):
        ids = args[0] if args else []
        fields = (args[1] if len(args) > 1 else kwargs.get("fields")) or ["name", "vat"]
        own = set(self.company_ids())
        allowed = (kwargs.get("context") or {}).get("allowed_company_ids")
        if allowed is not None and not set(allowed) <= own:
            raise access_error("Công ty không thuộc quyền của người dùng.")
        if not set(ids) <= own:
            raise access_error()
        records = [c for c in (self.state.company(i) for i in ids) if c is not None]
        return [project(c, fields, {}) for c in records]

    def search_documents(self, args, kwargs):
        names = {"account_id": lambda i: (self.state.download_account(i) or {}).get("name", "")}
        return search_read(self.visible_documents(), args, kwargs, names)

    def search_invoices_of_companies(self, args, kwargs):
        own = self.company_ids()
        allowed = (kwargs.get("context") or {}).get("allowed_company_ids")
        if allowed is None:
            companies = set(own[:1])  # without a context: the user's current company only
        elif not set(allowed) <= set(own):
            raise access_error("Công ty không thuộc quyền của người dùng.")
        else:
            companies = set(allowed)
        records = [i for i in self.data["invoices"] if i.get("company_id") in companies]
        names = {"company_id": lambda i: (self.state.company(i) or {}).get("name", "")}
        return search_read(records, args, kwargs, names)


class TLSServer(http.server.ThreadingHTTPServer):
    """Accepts plain TCP and makes the TLS handshake on the request's own
    thread, so a slow or failed handshake never blocks other clients."""

    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, context, state, verbose):
        self.context = context
        self.state = state
        self.verbose = verbose
        super().__init__(address, Handler)

    def finish_request(self, request, client_address):
        request.settimeout(30)
        # Headers and body go out in separate writes: without this, each
        # answer waits for the client's delayed acknowledgement (about 40 ms).
        request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            conn = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return  # e.g. the client refused the certificate
        try:
            conn.settimeout(None)
            self.RequestHandlerClass(conn, client_address, self)
        except (ConnectionError, ssl.SSLError, OSError):
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass

    def handle_error(self, request, client_address):
        if self.verbose:
            super().handle_error(request, client_address)


# --- Control port -------------------------------------------------------------

class ControlHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def reply(self, status, value):
        body = dumps(value).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        state = self.server.state
        if self.path == "/ready":
            return self.reply(200, "ok")
        if self.path == "/requests":
            with state.lock:
                return self.reply(200, list(state.log))
        if self.path == "/data":
            with state.lock:
                return self.reply(200, {**state.data, "pulls": state.pulls})
        self.reply(404, "unknown control path")

    def do_POST(self):
        state = self.server.state
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        try:
            body = loads(raw.decode("utf-8")) if raw.strip() else None
        except ValueError as err:
            return self.reply(400, "invalid JSON: %s" % err)
        if self.path == "/fixture":
            if not isinstance(body, dict):
                return self.reply(400, "a fixture is a JSON object")
            state.load(body)
        elif self.path == "/reset":
            state.load(state.initial)
        elif self.path == "/faults":
            faults = body if isinstance(body, list) else [body]
            if not all(isinstance(f, dict) for f in faults):
                return self.reply(400, "a fault is a JSON object")
            with state.lock:
                state.faults.extend(faults)
        elif self.path == "/faults/clear":
            with state.lock:
                state.faults.clear()
        elif self.path == "/requests/clear":
            with state.lock:
                state.log.clear()
        elif self.path == "/sessions/expire":
            with state.lock:
                state.sessions.clear()
        else:
            return self.reply(404, "unknown control path")
        self.reply(200, "ok")


class ControlServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, state):
        self.state = state
        super().__init__(address, ControlHandler)


# --- Start --------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description="Fake ZOVA accounting server")
    parser.add_argument("--port", type=int, default=8443, help="HTTPS port (0: any free port)")
    parser.add_argument("--control-port", type=int, default=0, help="plain-HTTP control port (0: any free port)")
    parser.add_argument("--fixture", help="JSON fixture to start with (default: empty)")
    parser.add_argument("--cert", required=True, help="server certificate (PEM)")
    parser.add_argument("--key", required=True, help="server private key (PEM)")
    parser.add_argument("--quiet", action="store_true", help="do not log requests to stderr")
    parser.add_argument("--exit-on-stdin-eof", action="store_true",
                        help="stop when standard input closes (the parent has gone)")
    args = parser.parse_args()

    fixture = {}
    if args.fixture:
        with open(args.fixture, encoding="utf-8") as f:
            fixture = loads(f.read())
    state = State(fixture)

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server = TLSServer(("127.0.0.1", args.port), context, state, verbose=not args.quiet)
    control = ControlServer(("127.0.0.1", args.control_port), state)
    threading.Thread(target=control.serve_forever, daemon=True).start()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("READY https=%d control=%d" % (server.server_address[1], control.server_address[1]), flush=True)

    if args.exit_on_stdin_eof:
        while sys.stdin.buffer.read(4096):
            pass
    else:
        try:
            while True:
                time.sleep(3600)
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
