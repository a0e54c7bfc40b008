"""Certificates made per run for the HTTPS tests: a test CA, server certificates it issues
(for localhost, for another name, expired) and a self-signed one. Nothing here is trusted by the
machine; a test trusts the CA through SSL_CERT_FILE in cwcheck's environment only."""
import datetime
from dataclasses import dataclass
from pathlib import Path

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.asymmetric.utils import decode_dss_signature
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID


@dataclass
class ServerCert:
    cert: Path
    key: Path


def _name(cn):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, cn)])


def _key():
    return ec.generate_private_key(ec.SECP256R1())


def _full_width(make):
    """make() signed again until r and s of its ECDSA signature each take all 32 bytes. Wine's
    crypt32 joins r and s at their encoded lengths, so a valid signature whose r or s starts with
    a zero byte (about 1 in 128) fails its chain check there with 0x80096004 (bad signature)."""
    while True:
        signed = make()
        if all(v.bit_length() > 248 for v in decode_dss_signature(signed.signature)):
            return signed


def _write(directory, stem, cert, key):
    cert_path = directory / f"{stem}.pem"
    key_path = directory / f"{stem}.key"
    cert_path.write_bytes(cert.public_bytes(serialization.Encoding.PEM))
    key_path.write_bytes(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                           serialization.NoEncryption()))
    return ServerCert(cert_path, key_path)


def _issue(subject_cn, dns_name, key, issuer_name, issuer_key, not_before, not_after, crl_url=None):
    builder = x509.CertificateBuilder()
    if crl_url:
        builder = builder.add_extension(x509.CRLDistributionPoints([x509.DistributionPoint(
            full_name=[x509.UniformResourceIdentifier(crl_url)], relative_name=None, reasons=None,
            crl_issuer=None)]), critical=False)
    return _full_width(lambda: builder
            .subject_name(_name(subject_cn)).issuer_name(issuer_name)
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(not_before).not_valid_after(not_after)
            .add_extension(x509.SubjectAlternativeName([x509.DNSName(dns_name)]), critical=False)
            .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .sign(issuer_key, hashes.SHA256()))


def make_certificates(directory: Path, crl_url=None):
    """Returns (ca_pem_path, {"localhost", "other", "expired", "selfsigned": ServerCert}); with
    `crl_url` also "published": a localhost certificate that names where the CA's CRL (written
    as ca.crl, empty) is served, for clients that check revocation."""
    now = datetime.datetime.now(datetime.timezone.utc)
    day = datetime.timedelta(days=1)
    ca_key = _key()
    ca_name = _name("cwcheck test CA")
    ca = _full_width(lambda: x509.CertificateBuilder()
          .subject_name(ca_name).issuer_name(ca_name).public_key(ca_key.public_key())
          .serial_number(x509.random_serial_number())
          .not_valid_before(now - day).not_valid_after(now + 30 * day)
          .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
          .add_extension(x509.KeyUsage(digital_signature=True, key_cert_sign=True, crl_sign=True,
                                       content_commitment=False, key_encipherment=False,
                                       data_encipherment=False, key_agreement=False,
                                       encipher_only=False, decipher_only=False), critical=True)
          .sign(ca_key, hashes.SHA256()))
    ca_path = _write(directory, "ca", ca, ca_key).cert
    servers = {}
    for stem, cn, dns, start, end, self_signed in [
        ("localhost", "localhost", "localhost", now - day, now + 30 * day, False),
        ("other", "other.example", "other.example", now - day, now + 30 * day, False),
        ("expired", "localhost", "localhost", now - 30 * day, now - day, False),
        ("selfsigned", "localhost", "localhost", now - day, now + 30 * day, True),
    ]:
        key = _key()
        issuer_name, issuer_key = (_name(cn), key) if self_signed else (ca_name, ca_key)
        servers[stem] = _write(directory, stem, _issue(cn, dns, key, issuer_name, issuer_key, start, end), key)
    if crl_url:
        key = _key()
        cert = _issue("localhost", "localhost", key, ca_name, ca_key, now - day, now + 30 * day, crl_url)
        servers["published"] = _write(directory, "published", cert, key)
        crl = _full_width(lambda: x509.CertificateRevocationListBuilder().issuer_name(ca_name)
               .last_update(now - day).next_update(now + 7 * day).sign(ca_key, hashes.SHA256()))
        (directory / "ca.crl").write_bytes(crl.public_bytes(serialization.Encoding.DER))
    return ca_path, servers
