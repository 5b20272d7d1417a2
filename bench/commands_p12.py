"""P12_TO_PEM's job done with Python's cryptography package: the certificate
and the unencrypted PKCS#1 RSA key of a PKCS#12 file, to standard output.

    python3 commands_p12.py FILE PASSWORD_FILE          one job, as a process
    python3 commands_p12.py FILE PASSWORD_FILE --loop N --repetitions R
                                                    N jobs per repetition in
                                                    this process; prints the
                                                    median seconds per job
"""
import sys
import time

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.hazmat.primitives.serialization import pkcs12


def job(container, password):
    key, certificate, _chain = pkcs12.load_key_and_certificates(container, password)
    texts = []
    if certificate is not None:
        texts.append(certificate.public_bytes(serialization.Encoding.PEM))
    if isinstance(key, rsa.RSAPrivateKey):
        texts.append(key.private_bytes(serialization.Encoding.PEM,
                                       serialization.PrivateFormat.TraditionalOpenSSL,
                                       serialization.NoEncryption()))
    return texts


def main(argv):
    with open(argv[1], "rb") as f:
        container = f.read()
    with open(argv[2], "rb") as f:
        password = f.readline().rstrip(b"\r\n")
    if "--loop" in argv:
        loop = int(argv[argv.index("--loop") + 1])
        repetitions = int(argv[argv.index("--repetitions") + 1])
        job(container, password)
        times = []
        for _ in range(repetitions):
            start = time.perf_counter()
            for _ in range(loop):
                job(container, password)
            times.append((time.perf_counter() - start) / loop)
        times.sort()
        print(times[len(times) // 2])
        return
    sys.stdout.buffer.write(b"".join(job(container, password)))


if __name__ == "__main__":
    main(sys.argv)
