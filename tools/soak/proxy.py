#!/usr/bin/env python3
"""A loopback proxy between the app and the fixture server that spoils a share of the JSON
answers on purpose: huge strings, long arrays, odd numbers, swapped types, dropped keys, deep
nesting. Media and other answers pass through, optionally slowed. Every mutation is logged as
one JSON line with the request's path, so a stall or crash can be traced to the answer behind it.

The choice for the n-th request of a given method and path depends only on the seed, that
method and path and n, so a run can be repeated."""

import argparse
import http.client
import http.server
import json
import re
import random
import sys
import threading
import time
import urllib.parse

HOP_HEADERS = {
    "connection", "keep-alive", "proxy-authenticate", "proxy-authorization", "te", "trailers",
    "transfer-encoding", "upgrade", "content-length",
    # The answer must come plain to be mutated: the server compresses when asked.
    "accept-encoding",
}

HUGE = 100_000
LONG = 5_000
MAX_BODY = 24 * 1024 * 1024  # a mutated answer larger than this is made again, smaller

# Paths left alone so that the driver can always sign in again.
SPARED = ("/api/v1/auth/email/login", "/api/v1/auth/refresh")


def huge_string(rng):
    kind = rng.choice(["latin", "cjk", "emoji", "rtl", "control", "combining", "mixed", "newlines"])
    if kind == "latin":
        unit = "lorem ipsum dolor sit amet "
    elif kind == "cjk":
        unit = "晴川历历汉阳树芳草萋萋鹦鹉洲"
    elif kind == "emoji":
        unit = "😀👩‍👩‍👧‍👦🇨🇳🏳️‍🌈🧑🏽‍🚀"
    elif kind == "rtl":
        unit = "\u202eمرحبا بالعالم שלום עולם\u202c "
    elif kind == "control":
        unit = "".join(chr(c) for c in range(1, 32)) + "\u200b\u200d\ufeff\u2028\u2029\x7f"
    elif kind == "combining":
        unit = "Z\u0301\u0302\u0303\u0304\u0305\u0306\u0307\u0308\u0309\u030a\u030b"
    elif kind == "newlines":
        unit = "line\n"
    else:
        unit = "a😀中\u202eب\u0301\n\t<b>&amp;</b>%1 "
    return kind, (unit * (HUGE // len(unit) + 1))[:HUGE]


ODD_NUMBERS = [1e308, -1e308, -1, -2147483649, 2**63, -(2**63) - 1, 0.5, -0.5, 12.9, 1e-300,
               9007199254740993, 3e9, 0, -0.0, 1e20]


def odd_number(rng):
    return rng.choice(ODD_NUMBERS)


def deep(rng, depth):
    value = rng.choice([None, 1, "deep"])
    for _ in range(depth):
        value = [value] if rng.random() < 0.5 else {"x": value}
    return value


def other_type(rng, value):
    choices = ["string", "number", "null", "object", "array", "bool"]
    if isinstance(value, str):
        choices.remove("string")
    elif isinstance(value, bool):
        choices.remove("bool")
    elif isinstance(value, (int, float)):
        choices.remove("number")
    elif value is None:
        choices.remove("null")
    elif isinstance(value, dict):
        choices.remove("object")
    elif isinstance(value, list):
        choices.remove("array")
    kind = rng.choice(choices)
    return kind, {
        "string": lambda: rng.choice(["", "12", "NaN", "Infinity", "-1", "null", "true", "{}"]),
        "number": lambda: odd_number(rng),
        "null": lambda: None,
        "object": lambda: {"unexpected": rng.choice([1, "x", None])},
        "array": lambda: [1, "x", None, {}],
        "bool": lambda: rng.choice([True, False]),
    }[kind]()


def nodes(value, path="", out=None, limit=20_000):
    """Every place in the document as (parent, key, value, path)."""
    if out is None:
        out = []
    if len(out) >= limit:
        return out
    if isinstance(value, dict):
        for key, child in value.items():
            out.append((value, key, child, f"{path}/{key}"))
            nodes(child, f"{path}/{key}", out, limit)
    elif isinstance(value, list):
        for index, child in enumerate(value):
            out.append((value, index, child, f"{path}/{index}"))
            nodes(child, f"{path}/{index}", out, limit)
    return out


def mutate_once(rng, document):
    places = nodes(document)
    if not places:
        return None
    op = rng.choice(["huge_string", "huge_string", "long_array", "long_array", "number",
                     "type_swap", "drop_key", "deep", "nan_token"])

    def pick(predicate):
        fitting = [p for p in places if predicate(p[2])]
        return rng.choice(fitting) if fitting else rng.choice(places)

    if op == "huge_string":
        parent, key, _, at = pick(lambda v: isinstance(v, str))
        kind, text = huge_string(rng)
        parent[key] = text
        return {"op": op, "at": at, "kind": kind}
    if op == "long_array":
        parent, key, value, at = pick(lambda v: isinstance(v, list) and v)
        if isinstance(value, list) and value:
            element = value[0]
        else:
            element = value
        parent[key] = [json.loads(json.dumps(element)) for _ in range(LONG)]
        return {"op": op, "at": at, "count": LONG}
    if op in ("number", "nan_token"):
        parent, key, _, at = pick(lambda v: isinstance(v, (int, float)) and not isinstance(v, bool))
        if op == "nan_token":
            # Not JSON at all: a parser that takes it lets NaN reach the code.
            parent[key] = float(rng.choice(["nan", "inf", "-inf"]))
            return {"op": op, "at": at, "value": str(parent[key])}
        parent[key] = odd_number(rng)
        return {"op": op, "at": at, "value": parent[key]}
    if op == "type_swap":
        parent, key, value, at = rng.choice(places)
        kind, parent[key] = other_type(rng, value)
        return {"op": op, "at": at, "to": kind}
    if op == "drop_key":
        parent, key, _, at = pick(lambda v: True)
        fitting = [p for p in places if isinstance(p[0], dict)]
        if fitting:
            parent, key, _, at = rng.choice(fitting)
            del parent[key]
            return {"op": op, "at": at}
        return None
    if op == "deep":
        parent, key, _, at = rng.choice(places)
        depth = rng.choice([64, 500, 2000])
        parent[key] = deep(rng, depth)
        return {"op": op, "at": at, "depth": depth}
    return None


# Keys whose strings the app follows rather than shows: a sweep leaves them so that it can
# still go from page to page.
FOLLOWED = re.compile(r"(^|_)(id|ids|slug|url|uri|href|link|token|key|type|kind|code|path|src|"
                      r"audio|image|cover|avatar|icon|lang|status|mode|date|time|at|email|"
                      r"phone|version|format|ext|mime|hash|sha256|md5)$", re.IGNORECASE)


def looks_followed(key, value):
    return (isinstance(key, str) and FOLLOWED.search(key)) or re.match(r"^(https?:|/|\d{4}-\d\d)", value)


def sweep(rng, body, kind):
    """Every shown text of the answer (as far as the body stays within MAX_BODY) becomes a huge
    string of `kind`: one pass shows every label that lays out the server's text whole."""
    try:
        document = json.loads(body)
    except ValueError:
        return body, []
    if kind == "arrays":
        return sweep_arrays(rng, body, document)
    unit_kind, text = huge_string_of(kind)
    places = [p for p in nodes(document) if isinstance(p[2], str) and not looks_followed(p[1], p[2])]
    rng.shuffle(places)
    budget = MAX_BODY // 2 - len(body)
    done = []
    for parent, key, _, at in places:
        cost = len(text.encode("utf-8", "surrogatepass"))
        if budget < cost:
            break
        budget -= cost
        parent[key] = text
        done.append({"op": "sweep", "at": at[:200], "kind": unit_kind})
    if not done:
        return body, []
    return json.dumps(document, ensure_ascii=False).encode("utf-8", "surrogatepass"), done


def sweep_arrays(rng, body, document):
    """Every list of the answer (as far as the body stays within MAX_BODY / 2) becomes LONG
    copies of its first item: one pass shows every list built whole."""
    places = [p for p in nodes(document) if isinstance(p[2], list) and p[2]]
    # The innermost first, or the outermost (its items then keep their short lists).
    outermost = rng.random() < 0.5
    places.sort(key=lambda p: p[3].count("/") if outermost else -p[3].count("/"))
    budget = MAX_BODY // 2 - len(body)
    done = []
    for parent, key, value, at in places:
        element = json.dumps(value[0], ensure_ascii=False)
        cost = (len(element.encode("utf-8", "surrogatepass")) + 1) * LONG
        if budget < cost:
            continue
        budget -= cost
        parent[key] = [json.loads(element) for _ in range(LONG)]
        done.append({"op": "sweep", "at": at[:200], "count": LONG})
    if not done:
        return body, []
    return json.dumps(document, ensure_ascii=False).encode("utf-8", "surrogatepass"), done


def huge_string_of(kind):
    class Fixed:
        def choice(self, options):
            return kind if kind in options else options[0]
    return huge_string(Fixed())


def mutate(rng, body):
    """Returns (new body, list of mutations) or (body, []) when the body is left as it is."""
    try:
        original = json.loads(body)
    except ValueError:
        return body, []
    for _ in range(4):
        document = json.loads(json.dumps(original))
        done = []
        for _ in range(rng.choice([1, 1, 1, 2, 3])):
            try:
                step = mutate_once(rng, document)
            except RecursionError:
                step = None
            if step:
                step["at"] = step["at"][:200]
                done.append(step)
        if not done:
            return body, []
        try:
            text = json.dumps(document, ensure_ascii=False, allow_nan=True)
        except (RecursionError, ValueError):
            continue
        data = text.encode("utf-8", "surrogatepass")
        if len(data) <= MAX_BODY:
            return data, done
    return body, []


class Proxy:
    def __init__(self, args):
        self.upstream = urllib.parse.urlsplit(args.upstream)
        self.seed = args.seed
        self.rate = args.rate
        self.sweep = args.sweep
        self.media_delay = args.media_delay_ms / 1000.0
        self.log = open(args.log, "a", buffering=1, encoding="utf-8") if args.log else None
        self.counts = {}
        self.lock = threading.Lock()
        self.mutated = 0
        self.answered = 0

    def rng_for(self, method, path):
        with self.lock:
            key = (method, path)
            n = self.counts.get(key, 0)
            self.counts[key] = n + 1
        return random.Random(f"{self.seed}:{method}:{path}:{n}")

    def record(self, entry):
        if self.log:
            with self.lock:
                self.log.write(json.dumps(entry, ensure_ascii=True) + "\n")


def make_handler(proxy):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, format, *args):
            pass

        def relay(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else None
            # Host goes on as the app sent it: the server builds its media addresses from it, so
            # they lead back through the proxy.
            headers = {k: v for k, v in self.headers.items() if k.lower() not in HOP_HEADERS}
            connection = http.client.HTTPConnection(proxy.upstream.hostname, proxy.upstream.port,
                                                    timeout=120)
            try:
                connection.putrequest(self.command, self.path, skip_host=True,
                                      skip_accept_encoding=True)
                for name, value in headers.items():
                    connection.putheader(name, value)
                if body is not None:
                    connection.putheader("Content-Length", str(len(body)))
                connection.endheaders(body)
                answer = connection.getresponse()
                kind = answer.getheader("Content-Type", "")
                path = self.path.split("?", 1)[0]
                if "json" in kind and self.command != "HEAD":
                    self.send_json(answer, path)
                else:
                    self.send_stream(answer)
            except (ConnectionError, http.client.HTTPException, OSError) as error:
                try:
                    self.send_error(502, explain=str(error))
                except OSError:
                    pass
            finally:
                connection.close()

        def start(self, answer, length):
            self.send_response(answer.status, answer.reason)
            for name, value in answer.getheaders():
                if name.lower() not in HOP_HEADERS:
                    self.send_header(name, value)
            if length is not None:
                self.send_header("Content-Length", str(length))
            else:
                self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()

        def send_json(self, answer, path):
            body = answer.read()
            rng = proxy.rng_for(self.command, path)
            mutations = []
            if rng.random() < proxy.rate and not path.endswith(SPARED) and "/__fixture/" not in path:
                body, mutations = sweep(rng, body, proxy.sweep) if proxy.sweep else mutate(rng, body)
            with proxy.lock:
                proxy.answered += 1
                if mutations:
                    proxy.mutated += 1
            if mutations:
                proxy.record({"t": round(time.time(), 3), "method": self.command, "path": self.path,
                              "status": answer.status, "bytes": len(body), "mutations": mutations})
            self.start(answer, len(body))
            self.wfile.write(body)

        def send_stream(self, answer):
            length = answer.getheader("Content-Length")
            self.start(answer, int(length) if length is not None else None)
            if self.command == "HEAD":
                return
            while True:
                piece = answer.read(64 * 1024)
                if proxy.media_delay:
                    time.sleep(proxy.media_delay)
                if length is not None:
                    if not piece:
                        break
                    self.wfile.write(piece)
                else:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                    if not piece:
                        break

        do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = relay

    return Handler


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--upstream", required=True, help="the fixture server, http://127.0.0.1:N")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--rate", type=float, default=0.3, help="share of JSON answers mutated")
    parser.add_argument("--media-delay-ms", type=float, default=0,
                        help="pause before each 64 KiB piece of a non-JSON answer")
    parser.add_argument("--sweep", metavar="KIND",
                        help="instead of random mutations, make every shown text of a mutated answer a "
                             "huge string of KIND (latin, cjk, emoji, ...), or with KIND arrays every "
                             "list of it long")
    parser.add_argument("--log", help="JSON lines, one per mutated answer")
    args = parser.parse_args()
    sys.setrecursionlimit(20_000)
    proxy = Proxy(args)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), make_handler(proxy))
    server.daemon_threads = True
    print(f"proxy at http://127.0.0.1:{server.server_address[1]}", flush=True)

    def summary():
        while True:
            time.sleep(10)
            with proxy.lock:
                line = {"t": round(time.time(), 3), "answered": proxy.answered,
                        "mutated": proxy.mutated}
            proxy.record({"summary": line})

    threading.Thread(target=summary, daemon=True).start()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
