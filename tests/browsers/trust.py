#!/usr/bin/env python3
"""Headless Chromium and Firefox ESR against openssl s_server, with the trust
docs/commands.md tells users to give.

Path A: only the authority of `pellwick make-authority` is trusted, as an
authority (NSS "C,,"); the server shows a certificate of
`pellwick make-certificate --san ... --issuer`. Path B: the self-signed server
certificate of `pellwick make-certificate --san ...`, trusted as "CP,,".
Both again with ECDSA keys (`--key p384` for the authority, `--key p256` for
the servers). On 127.0.0.1 and on ::1, both browsers load the page for every name in the
certificate and refuse a name outside it. Beside them, what the docs warn of:
the self-signed certificate trusted as "C,," alone is refused by Chromium and
taken by Firefox, trusted as "P,," alone the other way round; and with nothing
trusted, the refusal each browser gives an unknown authority.

Chromium's verdict is in what it prints (--dump-dom: the page or nothing) and
in its net log (the certificate verifier's net error). Firefox's shows on the
server's side: s_server -WWW names every file it serves ("FILE:case-N.html"),
and prints the alert a client ends the handshake with. Everything listens
and connects on loopback only: Chromium maps every name to the server's
address, Firefox resolves every name to it.

    trust.py PELLWICK [--keep] [--jobs N]   exit 0 when every case went as expected
"""

import argparse
import concurrent.futures
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

# Names in the server certificate: "other.test" reaches the server through
# the browsers' own resolver settings; "outside.test" is in no certificate.
SAN = ["DNS:localhost", "DNS:other.test", "IP:127.0.0.1", "IP:::1"]
OUTSIDE = "outside.test"
ADDRESSES = ["127.0.0.1", "::1"]
LOADS = "loads"

BROWSER_SECONDS = 60   # one browser run, start to end; a run normally takes 1 to 3
VERDICT_SECONDS = 45   # Firefox: the server's answer to one page load
SERVER_SECONDS = 600   # s_server ends by itself after this at the latest

CHROMIUM_FLAGS = [
    "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update",
    "--disable-sync", "--disable-default-apps", "--disable-extensions",
    "--enable-logging=stderr", "--v=0",
]

# Firefox asks nothing of the internet: no updates, telemetry, captive portal
# or connectivity probes, safe browsing lists, DNS over HTTPS, remote settings.
FIREFOX_PREFS = {
    "app.update.enabled": False,
    "app.update.auto": False,
    "app.normandy.enabled": False,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.aboutwelcome.enabled": False,
    "browser.newtabpage.enabled": False,
    "browser.search.update": False,
    "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False,
    "browser.safebrowsing.downloads.enabled": False,
    "browser.safebrowsing.downloads.remote.enabled": False,
    "browser.safebrowsing.update.enabled": False,
    "browser.safebrowsing.provider.google4.updateURL": "",
    "browser.safebrowsing.provider.mozilla.updateURL": "",
    "datareporting.healthreport.uploadEnabled": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "toolkit.telemetry.enabled": False,
    "toolkit.telemetry.unified": False,
    "toolkit.telemetry.server": "",
    "extensions.update.enabled": False,
    "extensions.getAddons.cache.enabled": False,
    "extensions.blocklist.enabled": False,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "network.trr.mode": 5,
    "network.prefetch-next": False,
    "network.dns.disablePrefetch": True,
    "network.http.speculative-parallel-limit": 0,
    "services.settings.server": "",
    "security.OCSP.enabled": 0,
    "security.remote_settings.crlite_filters.enabled": False,
    "security.remote_settings.intermediates.enabled": False,
    "geo.enabled": False,
}

# Set when the run is told to end: the groups start no further browser.
STOPPING = threading.Event()

ALERT = re.compile(r"alert ([a-z ]+?):.*SSL alert number (\d+)")


def run(argv):
    done = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=BROWSER_SECONDS)
    if done.returncode != 0:
        raise RuntimeError("%s: exit %d\n%s%s" % (" ".join(argv), done.returncode,
                                                  done.stdout, done.stderr))


def nss_db(folder, certificate, trust):
    """A new NSS database in folder that trusts certificate (if any) as trust
    says."""
    os.makedirs(folder, exist_ok=True)
    run(["certutil", "-N", "-d", "sql:" + folder, "--empty-password"])
    if certificate is None:
        return
    run(["certutil", "-d", "sql:" + folder, "-A", "-t", trust, "-n", "pellwick-test",
         "-i", certificate])


def stop(process):
    """Ends a run and everything it started: its own process group, which
    may outlive the process that led it (a browser's helper processes)."""
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()


class Server:
    """openssl s_server -WWW on address, port chosen by the system, serving the
    files of folder; its output (one line per file served, per client alert)
    goes to a log."""

    def __init__(self, work, address, certificate, key, folder):
        self.address = address
        self.log = tempfile.NamedTemporaryFile("w+", prefix="s_server-", suffix=".log",
                                               dir=work, delete=False)
        self.log_path = self.log.name
        accept = "[%s]:0" % address if ":" in address else "%s:0" % address
        self.process = subprocess.Popen(
            ["timeout", str(SERVER_SECONDS), "openssl", "s_server", "-accept", accept, "-WWW",
             "-cert", certificate, "-key", key, "-naccept", "50"],
            cwd=folder, stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT,
            start_new_session=True)
        deadline = time.monotonic() + 20
        while True:
            found = re.search(r"^ACCEPT (\S+):(\d+)$", self.text(0), re.M)
            if found:
                self.port = int(found.group(2))
                break
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.close()
                raise RuntimeError("s_server did not start on %s:\n%s" % (address, self.text(0)))
            time.sleep(0.05)

    def text(self, offset):
        with open(self.log_path) as log:
            log.seek(offset)
            return log.read()

    def offset(self):
        return os.path.getsize(self.log_path)

    def close(self):
        stop(self.process)
        self.log.close()


def host_in_url(name):
    return "[%s]" % name if ":" in name else name


def chromium(work, home, server, name, page):
    """Loads https://name:port/page; returns (loaded, net error, details)."""
    profile = tempfile.mkdtemp(prefix="chromium-", dir=work)
    net_log = os.path.join(profile, "net-log.json")
    mapped = "[%s]" % server.address if ":" in server.address else server.address
    flags = CHROMIUM_FLAGS + ["--user-data-dir=" + profile,
                              "--host-resolver-rules=MAP * " + mapped,
                              "--log-net-log=" + net_log]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")  # Chromium refuses to start its sandbox as root
    url = "https://%s:%d/%s" % (host_in_url(name), server.port, page)
    start = server.offset()
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"))
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    process = subprocess.Popen(["timeout", "-k", "5", str(BROWSER_SECONDS), "chromium"] + flags
                               + ["--dump-dom", url],
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, env=env,
                               start_new_session=True)
    try:
        dom, log = process.communicate(timeout=BROWSER_SECONDS + 10)
    finally:
        stop(process)
    # The page, and the server that was meant to serve it.
    loaded = "pellwick test page " + page in dom and ("FILE:" + page) in server.text(start)
    error, reasons = verifier_result(net_log)
    log_errors = sorted(set(re.findall(r"net::ERR_[A-Z_]+|net_error -\d+", log)))
    details = "exit %d, verifier %s %s, log %s, page %r, server said: %s" % (
        process.returncode, error, reasons, log_errors, dom[:200],
        server.text(start).strip()[-400:])
    shutil.rmtree(profile, ignore_errors=True)
    return loaded, error, details


def verifier_result(net_log):
    """The certificate verifier's net error name (OK when it passed) and the
    errors it gave, from a Chromium net log."""
    try:
        with open(net_log) as f:
            text = f.read()
        # A log cut short (the browser ended before closing it) lacks its end.
        try:
            log = json.loads(text)
        except json.JSONDecodeError:
            log = json.loads(text.rstrip().rstrip(",") + "]}")
    except (OSError, json.JSONDecodeError) as e:
        return "no net log (%s)" % e, ""
    names = {code: name for name, code in log["constants"]["netError"].items()}
    types = {code: name for name, code in log["constants"]["logEventTypes"].items()}
    result, reasons = "no verification", []
    for event in log["events"]:
        params = event.get("params", {})
        kind = types.get(event["type"], "")
        if kind == "CERT_VERIFIER_JOB" and "net_error" in params:
            result = names.get(params["net_error"], str(params["net_error"]))
        elif kind == "CERT_VERIFIER_JOB" and "cert_status" in params:
            result = "OK"
        if kind == "CERT_VERIFY_PROC_PATH_BUILT" and params.get("errors"):
            reasons.append(params["errors"].strip())
    return result, reasons


def firefox(work, profile_template, server, name, page, in_place=False):
    """Loads https://name:port/page; returns (served, alert, details): whether
    s_server served the page, and the alert the handshake ended with. The
    run has a copy of the template profile, or with in_place the profile
    itself."""
    if in_place:
        profile = profile_template
    else:
        profile = tempfile.mkdtemp(prefix="firefox-", dir=work)
        for f in os.listdir(profile_template):
            shutil.copy(os.path.join(profile_template, f), profile)
    with open(os.path.join(profile, "user.js"), "a") as prefs:
        prefs.write('user_pref("network.dns.forceResolve", "%s");\n' % server.address)
    home = tempfile.mkdtemp(prefix="firefox-home-", dir=work)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"), MOZ_CRASHREPORTER_DISABLE="1")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    url = "https://%s:%d/%s" % (host_in_url(name), server.port, page)
    start = server.offset()
    process = subprocess.Popen(["timeout", "-k", "5", str(BROWSER_SECONDS), "firefox-esr",
                                "--headless", "--no-remote", "--profile", profile,
                                "--screenshot", os.path.join(home, "page.png"), url],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, env=env, start_new_session=True)
    # Firefox's screenshot of an error page never comes: the run ends on
    # the server's verdict, the page served or the client's alert.
    served, alert = False, None
    deadline = time.monotonic() + VERDICT_SECONDS
    try:
        while time.monotonic() < deadline:
            text = server.text(start)
            served = ("FILE:" + page) in text
            found = ALERT.search(text)
            if found:
                alert = found.group(1)
            if served or alert or process.poll() is not None:
                break
            time.sleep(0.05)
        if served:
            # The page was asked for: the screenshot follows and Firefox ends.
            try:
                process.wait(timeout=BROWSER_SECONDS)
            except subprocess.TimeoutExpired:
                pass
    finally:
        stop(process)
    details = "exit %s, server said: %s" % (process.returncode, server.text(start).strip()[-400:])
    shutil.rmtree(home, ignore_errors=True)
    if not in_place:
        shutil.rmtree(profile, ignore_errors=True)
    return served, alert, details


def trust_folders(work, number, anchor, trust):
    """Chromium's HOME (its .pki/nssdb) and Firefox's profile, both trusting
    anchor as trust says; Firefox's with the preferences that keep it off
    the internet."""
    home = os.path.join(work, "home-%s" % number)
    nss_db(os.path.join(home, ".pki", "nssdb"), anchor, trust)
    profile = os.path.join(work, "firefox-%s" % number)
    nss_db(profile, anchor, trust)
    with open(os.path.join(profile, "user.js"), "w") as prefs:
        for pref, value in FIREFOX_PREFS.items():
            prefs.write("user_pref(%s, %s);\n" % (json.dumps(pref), json.dumps(value)))
    return home, profile


def run_group(work, www, number, address, trust_case):
    """The cases of one trust on address, one after the other. Returns the
    report's lines and the cases that went otherwise."""
    label, anchor, trust, served_folder, cases = trust_case
    home, profile = trust_folders(work, "%d-%d" % (number, ADDRESSES.index(address)),
                                  anchor, trust)
    lines, failures = [], []
    for name, *expected in cases:
        name = name or address
        for browser, expect in zip(("chromium", "firefox"), expected):
            if expect is None or STOPPING.is_set():
                continue
            # A server of its own for each run: s_server serves one
            # connection at a time, and a browser's last connection would
            # otherwise hold it, or print its alert, into the next run.
            server = Server(work, address, os.path.join(served_folder, "certificate.pem"),
                            os.path.join(served_folder, "private-key.pem"), www)
            try:
                page = "case-%d-%s-%d.html" % (number, address.replace(":", "_"), len(lines))
                with open(os.path.join(www, page), "w") as f:
                    f.write("<html><body>pellwick test page %s</body></html>\n" % page)
                what = "%s, trusting %s%s, https://%s:%d/" % (
                    browser, label, " as " + trust if trust else "", host_in_url(name),
                    server.port)
                began = time.monotonic()
                if browser == "chromium":
                    loaded, reason, details = chromium(work, home, server, name, page)
                else:
                    loaded, reason, details = firefox(work, profile, server, name, page)
                got = LOADS if loaded and reason in ("OK", None) else reason
                good = got == expect
                lines.append("%s %s: %s in %.1f s%s" % (
                    "ok  " if good else "FAIL", what, got, time.monotonic() - began,
                    "" if good else " (expected %s; %s)" % (expect, details)))
                if not good:
                    failures.append(what)
            finally:
                server.close()
    return lines, failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pellwick")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    parser.add_argument("--jobs", type=int, default=3, help="browser runs at a time")
    args = parser.parse_args()
    for tool in ("chromium", "firefox-esr", "certutil", "openssl", "timeout"):
        if shutil.which(tool) is None:
            print("%s is missing: scripts/deps browsers installs it" % tool, file=sys.stderr)
            return 1

    def end(signum, frame):
        STOPPING.set()
        raise SystemExit(128 + signum)
    # Told to end (ctest's timeout, ^C): the runs under way end, the folder goes.
    signal.signal(signal.SIGTERM, end)
    signal.signal(signal.SIGINT, end)
    work = tempfile.mkdtemp(prefix="pellwick-browsers-")
    failures, count = [], 0
    try:
        pellwick = os.path.abspath(args.pellwick)
        sans = [a for s in SAN for a in ("--san", s)]
        authority = os.path.join(work, "authority")
        issued = os.path.join(work, "issued")
        selfsigned = os.path.join(work, "self-signed")
        run([pellwick, "make-authority", "--out", authority])
        run([pellwick, "make-certificate"] + sans + ["--issuer", authority, "--out", issued])
        run([pellwick, "make-certificate"] + sans + ["--out", selfsigned])
        ec_authority = os.path.join(work, "ec-authority")
        ec_issued = os.path.join(work, "ec-issued")
        ec_selfsigned = os.path.join(work, "ec-self-signed")
        run([pellwick, "make-authority", "--key", "p384", "--out", ec_authority])
        run([pellwick, "make-certificate", "--key", "p256"] + sans + ["--issuer", ec_authority, "--out", ec_issued])
        run([pellwick, "make-certificate", "--key", "p256"] + sans + ["--out", ec_selfsigned])

        # What is trusted and how, the certificate the server shows, and per
        # name what each browser does: LOADS, or the refusal expected
        # (Chromium's verifier error, Firefox's alert); None: not run.
        # A refusal counts only for its own reason: the untrusted case shows
        # the reason that a trust not read would give.
        documented = [("localhost", LOADS, LOADS), ("other.test", LOADS, LOADS),
                      (None, LOADS, LOADS),  # None: the server's own address
                      (OUTSIDE, "ERR_CERT_COMMON_NAME_INVALID", "bad certificate")]
        authority_pem = os.path.join(authority, "authority.pem")
        selfsigned_pem = os.path.join(selfsigned, "certificate.pem")
        trusts = [
            ("nothing", None, "", issued,
             [("localhost", "ERR_CERT_AUTHORITY_INVALID", "unknown ca")]),
            ("the authority", authority_pem, "C,,", issued, documented),
            ("the self-signed certificate", selfsigned_pem, "CP,,", selfsigned, documented),
            # Each browser alone: Chromium takes a server's own certificate
            # only as a trusted peer, Firefox only as a trusted authority.
            ("the self-signed certificate", selfsigned_pem, "C,,", selfsigned,
             [("localhost", "ERR_CERT_INVALID", LOADS)]),
            ("the self-signed certificate", selfsigned_pem, "P,,", selfsigned,
             [("localhost", LOADS, "bad certificate")]),
            ("the ECDSA authority", os.path.join(ec_authority, "authority.pem"), "C,,", ec_issued, documented),
            ("the ECDSA self-signed certificate", os.path.join(ec_selfsigned, "certificate.pem"), "CP,,",
             ec_selfsigned, documented),
        ]
        www = os.path.join(work, "www")
        os.makedirs(www)
        groups = [(number, address, trust_case) for number, trust_case in enumerate(trusts)
                  for address in ADDRESSES]
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            results = [pool.submit(run_group, work, www, *group) for group in groups]
            for result in results:
                lines, failed = result.result()
                print("\n".join(lines), flush=True)
                count += len(lines)
                failures += failed
    finally:
        if args.keep:
            print("kept " + work, file=sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d of %d cases went otherwise than expected:\n  %s" % (
            len(failures), count, "\n  ".join(failures)), file=sys.stderr)
        return 1
    print("all %d cases as expected" % count)
    return 0


if __name__ == "__main__":
    sys.exit(main())
