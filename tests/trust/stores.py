#!/usr/bin/env python3
"""`pellwick trust` as a user meets it, in a private mount and process
namespace, so that the machine's own stores are never touched whatever
happens: the system store's folders and Java's cacerts are copies mounted
over the real ones, the hooks' folders empty, HOME a scratch folder, and
every process started ends with the namespace.

As root, on an account where nothing has run but Firefox (a profile Firefox
made itself, and started once): README's three commands (make-authority,
trust install, make-certificate --authority --san localhost --san 127.0.0.1
--san ::1 --out certs), then headless Chromium and Firefox ESR, curl,
Python, Go, Java and openssl accept the certificate; a second install
changes nothing; after trust uninstall every one refuses it, and every
store is as it was before: the system store's folders file by file, Java's
and the NSS databases entry by entry (keytool and certutil write their
files anew, so their bytes differ even when their contents do not). As
uid 65534 with a HOME of its own: its NSS databases are made and changed,
the system store and Java are reported as skipped, and nothing of the
system changes.

    stores.py PELLWICK [--keep]   exit 0 when all went as expected, 77 when
                                  it cannot run here (it needs root)
"""

import argparse
import hashlib
import json
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "browsers"))
import trust as browsers  # noqa: E402  the browser runs of tests/browsers/trust.py

SKIP = 77
NOBODY = 65534
SYSTEM_FOLDERS = ["/etc/ssl/certs", "/usr/local/share/ca-certificates", "/etc/pki/ca-trust",
                  "/etc/ca-certificates/trust-source"]
# Emptied in the namespace: what the system store's tools would run or record.
HOOK_FOLDERS = ["/etc/ca-certificates/update.d", "/var/lib/ca-certificates-java"]
TOOLS = ["unshare", "setpriv", "mount", "chromium", "firefox-esr", "certutil", "keytool", "java", "go",
         "curl", "openssl", "update-ca-certificates", "timeout"]
NAMES = ["localhost", "127.0.0.1", "::1"]
# What each client says of a certificate whose authority it does not trust.
REFUSALS = {"chromium": "ERR_CERT_AUTHORITY_INVALID", "firefox": "alert unknown ca", "curl": "exit 60",
            "python": "unable to get local issuer certificate", "go": "certificate signed by unknown authority",
            "java": "PKIX path building failed", "openssl": "unable to get local issuer certificate"}

GO_CLIENT = r"""package main

import (
	"crypto/tls"
	"fmt"
	"net"
	"os"
	"time"
)

// The system's roots, as every Go program on Linux has them.
func main() {
	conn, err := tls.DialWithDialer(&net.Dialer{Timeout: 20 * time.Second}, "tcp", os.Args[1],
		&tls.Config{ServerName: os.Args[2]})
	if err != nil {
		fmt.Println("refused:", err)
		os.Exit(1)
	}
	conn.Close()
	fmt.Println("verified")
}
"""

JAVA_CLIENT = r"""import java.net.InetSocketAddress;
import java.net.Socket;
import javax.net.ssl.*;

// The JDK's default trust: its cacerts.
public class Client {
    public static void main(String[] args) throws Exception {
        Socket raw = new Socket();
        raw.connect(new InetSocketAddress(args[0], Integer.parseInt(args[1])), 20000);
        SSLSocket tls = (SSLSocket) ((SSLSocketFactory) SSLSocketFactory.getDefault())
                .createSocket(raw, args[2], Integer.parseInt(args[1]), true);
        SSLParameters parameters = tls.getSSLParameters();
        parameters.setEndpointIdentificationAlgorithm("HTTPS");
        tls.setSSLParameters(parameters);
        try {
            tls.startHandshake();
            System.out.println("verified");
        } catch (SSLHandshakeException e) {
            System.out.println("refused: " + e.getMessage());
            System.exit(1);
        } finally {
            tls.close();
        }
    }
}
"""

PYTHON_CLIENT = r"""import socket, ssl, sys
address, port, name = sys.argv[1], int(sys.argv[2]), sys.argv[3]
context = ssl.create_default_context()  # the system's store, as OpenSSL finds it
try:
    with socket.create_connection((address, port), timeout=20) as raw:
        with context.wrap_socket(raw, server_hostname=name):
            print("verified")
except ssl.SSLCertVerificationError as error:
    print("refused:", error.verify_message)
    sys.exit(1)
"""


class Failed(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failed(what)


def run(argv, env, cwd=None, user=None, input_text=None):
    """A run to its end: (status, stdout, stderr)."""
    if user is not None:
        argv = ["setpriv", "--reuid", str(user), "--regid", str(user), "--clear-groups", "--"] + argv
    done = subprocess.run(argv, env=env, cwd=cwd, input=input_text, capture_output=True, text=True,
                          timeout=300, stdin=None if input_text is not None else subprocess.DEVNULL)
    return done.returncode, done.stdout, done.stderr


def mount(*args):
    subprocess.run(["mount"] + list(args), check=True)


def java_cacerts():
    """The real cacerts files of the Javas pellwick would find."""
    homes = []
    if os.environ.get("JAVA_HOME", "").startswith("/"):
        homes.append(os.environ["JAVA_HOME"])
    java = shutil.which("java")
    if java:
        homes.append(os.path.dirname(os.path.dirname(os.path.realpath(java))))
    found = []
    for home in homes:
        for name in ("lib/security/cacerts", "jre/lib/security/cacerts"):
            path = os.path.join(home, name)
            if os.path.exists(path):
                found.append(os.path.realpath(path))
                break
    return sorted(set(found))


def isolate(work):
    """Copies of the system store's folders and of Java's cacerts over the
    real ones; the hooks' folders empty."""
    for number, folder in enumerate(f for f in SYSTEM_FOLDERS if os.path.isdir(f)):
        copy = os.path.join(work, "system-%d" % number)
        shutil.copytree(folder, copy, symlinks=True)
        mount("--bind", copy, folder)
    for number, cacerts in enumerate(java_cacerts()):
        if any(cacerts.startswith(folder + "/") for folder in SYSTEM_FOLDERS):
            continue
        copy = os.path.join(work, "cacerts-%d" % number)
        shutil.copy2(cacerts, copy)
        mount("--bind", copy, cacerts)
    for folder in HOOK_FOLDERS:
        if os.path.isdir(folder):
            mount("-t", "tmpfs", "-o", "mode=755", "none", folder)
    # The store as its own tool leaves it (a certificate put into
    # /etc/ssl/certs as a file becomes the tool's link at its first run),
    # so that what is compared later is what pellwick changed.
    if os.path.exists("/usr/sbin/update-ca-certificates"):
        subprocess.run(["update-ca-certificates", "--fresh", "--hooksdir", "/dev/null"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def system_snapshot():
    """Every entry of the system store's folders: a link's target, a file's
    bytes and mode. Java's cacerts, which may lie among them, are compared
    entry by entry instead."""
    entries = {}
    javas = java_cacerts()
    for top in SYSTEM_FOLDERS:
        for folder, subfolders, files in os.walk(top):
            subfolders.sort()
            for name in sorted(subfolders + files):
                path = os.path.join(folder, name)
                if path in javas:
                    continue
                info = os.lstat(path)
                if stat.S_ISLNK(info.st_mode):
                    entries[path] = ("link", os.readlink(path))
                elif stat.S_ISDIR(info.st_mode):
                    entries[path] = ("folder", oct(info.st_mode))
                else:
                    with open(path, "rb") as f:
                        entries[path] = ("file", oct(info.st_mode), hashlib.sha256(f.read()).hexdigest())
    return entries


def java_snapshot(env):
    """Each cacerts' entries: alias, date, type and certificate."""
    listings = {}
    for cacerts in java_cacerts():
        status, out, err = run(["keytool", "-list", "-rfc", "-keystore", cacerts, "-storepass", "changeit",
                                "-J-Duser.language=en"], env)
        check(status == 0, "keytool -list %s: %s" % (cacerts, err))
        listings[cacerts] = out
    return listings


def nss_entries(folder, env, user=None):
    """The nicknames and trust of an NSS database; None when there is none."""
    if not os.path.exists(os.path.join(folder, "cert9.db")):
        return None
    status, out, err = run(["certutil", "-L", "-d", "sql:" + folder], env, user=user)
    check(status == 0, "certutil -L %s: %s" % (folder, err))
    return [line.rstrip() for line in out.splitlines()[4:] if line.strip()]


def differences(before, after):
    keys = sorted(set(before) | set(after))
    return ["%s: %s -> %s" % (k, before.get(k, "none"), after.get(k, "none"))
            for k in keys if before.get(k) != after.get(k)]


def expect_lines(out, patterns, what):
    """Each pattern matches a line of the run's output, and every line after
    the authority's matches one."""
    lines = out.splitlines()
    check(lines and lines[0].startswith("authority CN=pellwick local authority"), "%s: first line %r" % (what, out))
    rest = lines[1:]
    for pattern in patterns:
        hits = [line for line in rest if re.fullmatch(pattern, line)]
        check(hits, "%s: no line like %r in:\n%s" % (what, pattern, out))
    unmatched = [line for line in rest if not any(re.fullmatch(p, line) for p in patterns)]
    check(not unmatched, "%s: lines not expected: %s" % (what, unmatched))


class Clients:
    """Every client, each on its own server (s_server serves one connection
    at a time, and a browser's would otherwise hold it)."""

    def __init__(self, work, home, profile, certs, env):
        self.work, self.home, self.profile, self.env = work, home, profile, env
        self.certificate = os.path.join(certs, "certificate.pem")
        self.key = os.path.join(certs, "private-key.pem")
        self.www = os.path.join(work, "www")
        os.makedirs(self.www, exist_ok=True)
        go = os.path.join(work, "go")
        os.makedirs(go, exist_ok=True)
        with open(os.path.join(go, "client.go"), "w") as f:
            f.write(GO_CLIENT)
        go_env = dict(env, GOCACHE=os.path.join(go, "cache"), GOPATH=os.path.join(go, "path"), GOFLAGS="")
        status, _, err = run(["go", "build", "-o", "client", "client.go"], go_env, cwd=go)
        check(status == 0, "go build: " + err)
        self.go = os.path.join(go, "client")
        self.java = os.path.join(work, "java")
        os.makedirs(self.java, exist_ok=True)
        with open(os.path.join(self.java, "Client.java"), "w") as f:
            f.write(JAVA_CLIENT)
        self.python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
        self.count = 0

    def server(self, address):
        return browsers.Server(self.work, address, self.certificate, self.key, self.www)

    def page(self):
        self.count += 1
        page = "case-%d.html" % self.count
        with open(os.path.join(self.www, page), "w") as f:
            f.write("<html><body>pellwick test page %s</body></html>\n" % page)
        return page

    def verdicts(self):
        """Per client and name: True when it accepted the certificate, else
        its words of refusal."""
        verdicts = {}
        for label, call in [("chromium", self.chromium), ("firefox", self.firefox)]:
            server = self.server("127.0.0.1")
            try:
                verdicts[label] = call(server)
            finally:
                server.close()
        for name in NAMES:
            server = self.server("::1" if name == "::1" else "127.0.0.1")
            try:
                verdicts["curl " + name] = self.curl(server, name)
            finally:
                server.close()
        for label, argv in [("python", lambda port: [self.python, "-c", PYTHON_CLIENT, "127.0.0.1", port, "localhost"]),
                            ("go", lambda port: [self.go, "127.0.0.1:" + port, "localhost"]),
                            ("java", lambda port: ["java", "Client.java", "127.0.0.1", port, "localhost"]),
                            ("openssl", lambda port: ["openssl", "s_client", "-connect", "127.0.0.1:" + port,
                                                      "-servername", "localhost", "-verify_hostname", "localhost",
                                                      "-verify_return_error", "-brief"])]:
            server = self.server("127.0.0.1")
            try:
                status, out, err = run(argv(str(server.port)), self.env, cwd=self.java, input_text="")
                verdicts[label] = True if status == 0 else (out + err).strip()[-300:]
            finally:
                server.close()
        return verdicts

    def chromium(self, server):
        page = self.page()
        loaded, error, details = browsers.chromium(self.work, self.home, server, "localhost", page)
        return True if loaded and error == "OK" else "%s (%s)" % (error, details)

    def firefox(self, server):
        page = self.page()
        served, alert, details = browsers.firefox(self.work, self.profile, server, "localhost", page, in_place=True)
        return True if served and not alert else "alert %s (%s)" % (alert, details)

    def curl(self, server, name):
        page = self.page()
        host = "[%s]" % name if ":" in name else name
        argv = ["curl", "-sS", "--max-time", "20", "https://%s:%d/%s" % (host, server.port, page)]
        if name == "localhost":
            argv[1:1] = ["--resolve", "localhost:%d:127.0.0.1" % server.port]
        status, out, err = run(argv, self.env)
        return True if status == 0 and page in out else "exit %d: %s" % (status, err.strip())


def firefox_profile(home, env, user=None, start=True):
    """A profile made by Firefox itself, off the internet; started once when
    start is set, so that Firefox has made its own certificate database."""
    profile = os.path.join(home, "firefox-profile")
    argv = ["timeout", "-k", "5", "60", "firefox-esr", "--headless", "-CreateProfile", "pellwick " + profile]
    status, out, err = run(argv, env, user=user)
    check(status == 0 and os.path.isdir(profile), "firefox -CreateProfile: %s%s" % (out, err))
    prefs = "".join('user_pref("%s", %s);\n' % (k, json.dumps(v)) for k, v in browsers.FIREFOX_PREFS.items())
    with open(os.path.join(profile, "user.js"), "w") as f:
        f.write(prefs)
    if user is not None:
        os.chown(os.path.join(profile, "user.js"), user, user)
    if start:
        process = subprocess.Popen(["timeout", "-k", "5", "60", "firefox-esr", "--headless", "--no-remote",
                                    "--profile", profile, "--screenshot", os.path.join(home, "first.png"),
                                    "about:blank"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            process.wait(timeout=70)
        finally:
            browsers.stop(process)
        check(os.path.exists(os.path.join(profile, "cert9.db")), "Firefox made no cert9.db in its profile")
    return profile


def account(work, name, user=None):
    home = os.path.join(work, name)
    os.makedirs(home, mode=0o700)
    if user is not None:
        os.chown(home, user, user)
    env = {k: v for k, v in os.environ.items()
           if k not in ("PELLWICK_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "DISPLAY",
                        "WAYLAND_DISPLAY")}
    env["HOME"] = home
    return home, env


def steered(work, pellwick, env, site):
    """A certutil and a java first on PATH, in a folder anyone may write in:
    neither is run, and their stores are skipped."""
    folder = os.path.join(work, "anyone")
    os.makedirs(folder)
    os.chmod(folder, 0o1777)
    ran = os.path.join(work, "ran")
    for tool in ("certutil", "java"):
        path = os.path.join(folder, tool)
        with open(path, "w") as f:
            f.write("#!/bin/sh\necho %s >> %s\n" % (tool, ran))
        os.chmod(path, 0o755)
    steered_env = dict(env, PATH=folder + ":" + env["PATH"])
    status, out, err = run([pellwick, "trust", "status"], steered_env, cwd=site)
    refused = r"skipped \(%s is not run: others may write in %s\)" % (re.escape(folder) + "/%s", re.escape(folder))
    expect_lines(out, [r"system store .*: not trusted", r"NSS database .*: " + refused % "certutil",
                       r"Firefox profile .*: " + refused % "certutil", r"Java: " + refused % "java"],
                 "trust status with PATH steered")
    check(not os.path.exists(ran), "a program from a folder anyone may write in was run")
    shutil.rmtree(folder)


def as_root(work, pellwick):
    home, env = account(work, "root-home")
    profile = firefox_profile(home, env)
    nssdb = os.path.join(home, ".pki", "nssdb")
    # The snap's Chromium database, with a primary password: found, and left alone.
    locked = os.path.join(home, "snap", "chromium", "current", ".pki", "nssdb")
    os.makedirs(locked)
    with open(os.path.join(work, "password"), "w") as f:
        f.write("secret\n")
    status, _, err = run(["certutil", "-N", "-d", "sql:" + locked, "-f", os.path.join(work, "password")], env)
    check(status == 0, "certutil -N with a password: " + err)
    system_before, java_before = system_snapshot(), java_snapshot(env)
    profile_before = nss_entries(profile, env)
    check(nss_entries(nssdb, env) is None, "the account has no ~/.pki/nssdb before")

    site = os.path.join(work, "site")
    os.makedirs(site)
    status, _, err = run([pellwick, "make-authority"], env, cwd=site)
    check(status == 0, "make-authority: " + err)
    steered(work, pellwick, env, site)
    java = [r"Java cacerts %s \(.*\): " % re.escape(c) for c in java_cacerts()]
    status, out, err = run([pellwick, "trust", "install", "--dry-run"], env, cwd=site)
    check(status == 0, "trust install --dry-run: %s%s" % (out, err))
    skipped_locked = re.escape("NSS database %s: skipped (it has a primary password: add " % locked) + ".*"
    expect_lines(out, [r"system store .*: would add", re.escape("NSS database %s: would create, add" % nssdb),
                       re.escape("Firefox profile %s: would add" % profile), skipped_locked]
                 + [j + "would add" for j in java], "trust install --dry-run")
    check((system_snapshot(), java_snapshot(env), nss_entries(profile, env), nss_entries(nssdb, env))
          == (system_before, java_before, profile_before, None), "trust install --dry-run changed a store")
    status, out, err = run([pellwick, "trust", "install"], env, cwd=site)
    check(status == 0, "trust install: %s%s" % (out, err))
    added = [r"system store \S+/pellwick-[0-9a-f]{16}\.\w+ \(\S+\): added",
             re.escape("NSS database %s: created, added" % nssdb),
             re.escape("Firefox profile %s: added" % profile), skipped_locked]
    expect_lines(out, added + [j + "added" for j in java], "trust install")
    status, _, err = run([pellwick, "make-certificate", "--authority", "--san", "localhost", "--san", "127.0.0.1",
                          "--san", "::1", "--out", "certs"], env, cwd=site)
    check(status == 0, "make-certificate --authority: " + err)

    installed = (system_snapshot(), java_snapshot(env), nss_entries(profile, env), nss_entries(nssdb, env))
    status, out, err = run([pellwick, "trust", "install"], env, cwd=site)
    check(status == 0, "second trust install: %s%s" % (out, err))
    expect_lines(out, [r".*: already trusted", skipped_locked], "second trust install")
    check(installed == (system_snapshot(), java_snapshot(env), nss_entries(profile, env), nss_entries(nssdb, env)),
          "a second trust install changed a store")
    status, out, err = run([pellwick, "trust", "status"], env, cwd=site)
    check(status == 1, "trust status, one database without it: %s%s" % (out, err))
    expect_lines(out, [r".*: trusted", re.escape("NSS database %s: not trusted" % locked)], "trust status")

    clients = Clients(work, home, profile, os.path.join(site, "certs"), env)
    refused = {k: v for k, v in clients.verdicts().items() if v is not True}
    check(not refused, "refused with the authority installed: %s" % refused)
    print("installed: Chromium, Firefox, curl (%s), Python, Go, Java and openssl accept it" % ", ".join(NAMES))

    # What Debian's hook adds to its Java store when the system store holds
    # the authority: uninstall takes every alias of it out.
    authority = os.path.join(home, ".local", "share", "pellwick", "authority.pem")
    for cacerts in java_cacerts():
        status, _, err = run(["keytool", "-importcert", "-noprompt", "-alias", "debian:pellwick-authority.pem",
                              "-file", authority, "-keystore", cacerts, "-storepass", "changeit"], env)
        check(status == 0, "keytool -importcert: " + err)
    status, out, err = run([pellwick, "trust", "uninstall"], env, cwd=site)
    check(status == 0, "trust uninstall: %s%s" % (out, err))
    removed = [r"system store .*: removed", re.escape("NSS database %s: removed" % nssdb),
               re.escape("Firefox profile %s: removed" % profile), re.escape("NSS database %s: not there" % locked)]
    expect_lines(out, removed + [j + "removed" for j in java], "trust uninstall")
    status, out, err = run([pellwick, "trust", "uninstall"], env, cwd=site)
    check(status == 0, "second trust uninstall: %s%s" % (out, err))
    expect_lines(out, [r".*: not there"], "second trust uninstall")

    changed = differences(system_before, system_snapshot())
    check(not changed, "the system store is not as before:\n  " + "\n  ".join(changed))
    check(java_snapshot(env) == java_before, "Java's cacerts do not hold the entries they held before")
    check(nss_entries(profile, env) == profile_before, "the Firefox profile's database is not as before")
    check(nss_entries(nssdb, env) == [], "the ~/.pki/nssdb made by install still holds something")
    check(nss_entries(locked, env) == [], "the database with a primary password was changed")

    otherwise = {k: v for k, v in clients.verdicts().items() if v is True or REFUSALS[k.split()[0]] not in v}
    check(not otherwise, "after trust uninstall, not refused as an unknown authority: %s" % otherwise)
    print("uninstalled: every client refuses it, every store is as before")
    return system_before, java_before


def as_nobody(work, pellwick, bundle, system_before, java_before):
    # The command line and its plug-in where that user can reach them.
    bin_folder = os.path.join(work, "bin")
    os.makedirs(bin_folder)
    shutil.copy2(pellwick, bin_folder)
    shutil.copytree(bundle, os.path.join(bin_folder, "pellwick.bundle"))
    pellwick = os.path.join(bin_folder, os.path.basename(pellwick))
    home, env = account(work, "nobody-home", NOBODY)
    env["PELLWICK_BUNDLE"] = os.path.join(bin_folder, "pellwick.bundle")
    profile = firefox_profile(home, env, user=NOBODY, start=False)
    nssdb = os.path.join(home, ".pki", "nssdb")

    status, _, err = run([pellwick, "make-authority"], env, cwd=home, user=NOBODY)
    check(status == 0, "make-authority as nobody: " + err)
    status, out, err = run([pellwick, "trust", "install"], env, cwd=home, user=NOBODY)
    check(status == 0, "trust install as nobody: %s%s" % (out, err))
    skipped = r" \(needs root: as root, pellwick trust install --issuer %s\)" % re.escape(
        os.path.join(home, ".local", "share", "pellwick"))
    expect_lines(out, [r"system store .*: skipped" + skipped,
                       re.escape("NSS database %s: created, added" % nssdb),
                       re.escape("Firefox profile %s: created, added" % profile)]
                 + [j + "skipped" + skipped for j in
                    (r"Java cacerts %s \(.*\): " % re.escape(c) for c in java_cacerts())],
                 "trust install as nobody")
    for folder in (nssdb, profile):
        entries = nss_entries(folder, env, user=NOBODY)
        check(entries and len(entries) == 1 and re.fullmatch(r"pellwick authority [0-9a-f]{16}\s+C,,", entries[0]),
              "%s after install as nobody: %s" % (folder, entries))
        check(os.stat(os.path.join(folder, "cert9.db")).st_uid == NOBODY, "%s is nobody's own" % folder)
    changed = differences(system_before, system_snapshot())
    check(not changed, "install as nobody changed the system store:\n  " + "\n  ".join(changed))
    check(java_snapshot(env) == java_before, "install as nobody changed Java's cacerts")

    # Root with that user's HOME (sudo -E): no file of root's goes into their databases.
    status, out, err = run([pellwick, "trust", "status", "--issuer", os.path.join(home, ".local", "share", "pellwick")],
                           env, cwd=home)
    expect_lines(out, [r"system store .*: not trusted", r"Java cacerts .*: not trusted",
                       re.escape("NSS databases in %s: skipped (that folder belongs to nobody: run pellwick trust as "
                                 "that user)" % home)], "trust status as root with nobody's HOME")
    # Another user's authority is read for them, but not from a folder that anyone else may write in.
    authority_folder = os.path.join(home, ".local", "share", "pellwick")
    os.chmod(authority_folder, 0o777)
    status, out, err = run([pellwick, "trust", "status", "--issuer", authority_folder], env, cwd=home)
    os.chmod(authority_folder, 0o700)
    check(status == 2 and "other users can write in it" in err,
          "trust status as root on a folder anyone may write in: %d %s%s" % (status, out, err))
    status, out, err = run([pellwick, "trust", "status"], env, cwd=home, user=NOBODY)
    check(status == 1, "trust status as nobody, the system's store without it: %d %s%s" % (status, out, err))
    status, out, err = run([pellwick, "trust", "uninstall"], env, cwd=home, user=NOBODY)
    check(status == 0, "trust uninstall as nobody: %s%s" % (out, err))
    expect_lines(out, [r"system store .*: not there", r"Java cacerts .*: not there",
                       re.escape("NSS database %s: removed" % nssdb),
                       re.escape("Firefox profile %s: removed" % profile)], "trust uninstall as nobody")
    for folder in (nssdb, profile):
        check(nss_entries(folder, env, user=NOBODY) == [], "%s after uninstall as nobody" % folder)
    print("as uid %d: its own databases made and changed, the system's and Java's stores skipped" % NOBODY)


def inside(args):
    # The namespace's first process: without handlers it would ignore them.
    def end(signum, frame):
        browsers.STOPPING.set()
        raise SystemExit(128 + signum)
    signal.signal(signal.SIGTERM, end)
    signal.signal(signal.SIGINT, end)
    work = tempfile.mkdtemp(prefix="pellwick-stores-")
    os.chmod(work, 0o711)  # uid 65534's folders are inside
    try:
        isolate(work)
        pellwick = os.path.abspath(args.pellwick)
        bundle = os.environ.get("PELLWICK_BUNDLE") or os.path.join(
            os.path.dirname(os.path.dirname(pellwick)), "pellwick.bundle")
        system_before, java_before = as_root(work, pellwick)
        as_nobody(work, pellwick, bundle, system_before, java_before)
    except Failed as e:
        print("FAIL: %s" % e, file=sys.stderr)
        return 1
    finally:
        if args.keep:
            print("kept " + work, file=sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)
    print("all as expected")
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pellwick")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.inside:
        return inside(args)
    if os.geteuid() != 0:
        print("skipped: a private mount namespace needs root", file=sys.stderr)
        return SKIP
    with open("/proc/self/mountinfo") as table:
        root_mounted = any(line.split()[4] == "/" for line in table)
    if not root_mounted:
        # In a chroot the root folder is a folder of the outer system: its
        # mounts cannot be made private, and ours would reach that system.
        print("skipped: / is not a mount point (a chroot), so no private mount namespace", file=sys.stderr)
        return SKIP
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        print("missing: %s (scripts/deps test browsers installs them)" % " ".join(missing), file=sys.stderr)
        return 1
    # The namespace ends with its first process, and takes every other with
    # it: no browser or server outlives the test, even when it is killed.
    argv = ["unshare", "--mount", "--propagation", "private", "--pid", "--fork", "--kill-child", "--mount-proc",
            sys.executable, os.path.abspath(__file__), "--inside", args.pellwick] + (["--keep"] if args.keep else [])
    os.execvp("unshare", argv)


if __name__ == "__main__":
    sys.exit(main())
