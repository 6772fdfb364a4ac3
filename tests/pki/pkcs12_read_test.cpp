// Reading digital-ID files: files made by openssl's command line (modern defaults and
// -legacy), our own writer's files, and hand-built files for every refusal.
#include "openssl_keys.hpp"
#include "pki/pkcs12.hpp"
#include "pki/x509.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace pki;
using pki_test::hex;
using pki_test::openssl;
using pki_test::to_hex;

// These constants hold the contents of an object identifier without tag and length; oid() adds
// those.
const Bytes kData = hex("2a864886f70d010701"), kEncryptedData = hex("2a864886f70d010706"),
            kSignedData = hex("2a864886f70d010702"), kEnvelopedData = hex("2a864886f70d010703");
const Bytes kSha256 = hex("608648016503040201"), kHmacSha256 = hex("2a864886f70d0209"),
            kPbmac1 = hex("2a864886f70d01050e"), kPbkdf2 = hex("2a864886f70d01050c");

// This and the next helpers build DER from the inside out: each takes finished contents and
// returns one complete element, which can be passed on as a part of the next.
Bytes oid(const Bytes& c) { return asn1::encode_tlv(0x06, c); }
Bytes octets(ByteView b) { return asn1::encode_tlv(0x04, b); }
Bytes explicit0(ByteView b) { return asn1::encode_tlv(0xA0, b); }
// Spells the value out as four big-endian bytes, whatever the byte order of the machine; 258
// becomes 00 00 01 02 before it is encoded.
Bytes integer(std::uint32_t v) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                               static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    return asn1::encode_integer(b);
}
// Joins elements that are already encoded and wraps them in a SEQUENCE. It serves for fixed
// structures and for lists alike, and an empty list gives 30 00.
Bytes seq(const std::vector<Bytes>& parts) {
    Bytes joined;
    for (const Bytes& p : parts) joined.insert(joined.end(), p.begin(), p.end());
    return asn1::encode_tlv(0x30, joined);
}
// The bag types share one identifier prefix and differ in the last byte, so kind is simply
// appended. The optional attributes of a bag are left out.
Bytes bag(std::uint8_t kind, const Bytes& value) {
    return seq({oid(asn1::concat({hex("2a864886f70d010c0a01"), Bytes{kind}})), explicit0(value)});
}
// The certificate sits in an OCTET STRING inside the bag. Passing another cert_id makes a bag of a
// different certificate type, which the reader has to skip.
Bytes cert_bag(ByteView der, const Bytes& cert_id = hex("2a864886f70d01091601")) {
    return bag(3, seq({oid(cert_id), explicit0(octets(der))}));
}
Bytes key_bag(const Bytes& pkcs8) { return bag(1, pkcs8); }
// Encrypts with the library's own PBES2 writer, so this bag alone proves only that writer and
// reader agree; the files exported by openssl are the independent check.
Bytes shrouded_bag(const Bytes& pkcs8, const std::string& password) {
    auto enc = pkcs12::encrypt_pbes2(view(password), pkcs8);
    EXPECT_TRUE(enc);
    return bag(2, seq({enc->algorithm, octets(enc->ciphertext)}));
}
// The bag list is encoded first and then carried as the contents of an OCTET STRING, so a reader
// has to parse in two steps.
Bytes data_info(const std::vector<Bytes>& bags) { return seq({oid(kData), explicit0(octets(seq(bags)))}); }
// Takes the plaintext as raw bytes, not as bags, so that a test can encrypt something that does
// not decode at all.
Bytes encrypted_info_of(const Bytes& plain, const std::string& password, bool segmented = false) {
    auto enc = pkcs12::encrypt_pbes2(view(password), plain);
    EXPECT_TRUE(enc);
    Bytes content = asn1::encode_tlv(0x80, enc->ciphertext);
    if (segmented) {  // constructed [0] of three primitive pieces
        const ByteView ct = enc->ciphertext;
        // The cuts at 5 and 16 bytes force the reader to join the pieces before decrypting, since
        // the first one is no whole cipher block. The ciphertext must have at least 16 bytes for
        // these cuts.
        content = asn1::encode_tlv(0xA0, asn1::concat({octets(ct.first(5)), octets(ct.subspan(5, 11)), octets(ct.subspan(16))}));
    }
    return seq({oid(kEncryptedData), explicit0(seq({integer(0), seq({oid(kData), enc->algorithm, content})}))});
}
Bytes encrypted_info(const std::vector<Bytes>& bags, const std::string& password, bool segmented = false) {
    return encrypted_info_of(seq(bags), password, segmented);
}

// Says how pfx() protects the file and where it departs from the norm. The defaults give a MAC
// that verifies; each test changes one field to get one defect or variant.
struct Mac {
    enum Kind { Classic, Pbmac1, None } kind = Classic;
    std::optional<Bytes> bmp;       // the password form the MAC is made with; default: ours
    std::size_t truncate = 0;       // bytes cut off the stored MAC
    // Only written into the file. The classic key is always derived with 2048 rounds, so another
    // value here no longer fits it, while PBMAC1 carries its own count in its parameters.
    std::uint32_t outer_iterations = 2048;
    // Only the name stored with a classic MAC; the computation stays SHA-256 whatever is set here.
    Bytes hash_oid = kSha256;
};

// Assembles a whole file from its containers. The password here protects only the MAC; bags and
// containers were encrypted earlier and may use another one, which some tests rely on.
Bytes pfx(const std::vector<Bytes>& infos, const std::string& password, const Mac& mac = {},
          const Bytes& version = integer(3)) {
    // The MAC covers exactly these bytes, the contents of the OCTET STRING without its tag and
    // length, so they are kept apart from the wrapped form.
    const Bytes auth_safe = seq(infos);
    const Bytes auth_info = seq({oid(kData), explicit0(octets(auth_safe))});
    if (mac.kind == Mac::None) return seq({version, auth_info});
    const Bytes salt = hex("0102030405060708");
    Bytes value, algorithm;
    if (mac.kind == Mac::Classic) {
        const Bytes bmp = mac.bmp.value_or([&] {
            const auto f = pkcs12::password_form(password);
            return Bytes(f.bmp.begin(), f.bmp.end());
        }());
        // PKCS#12 derives separate keys for separate purposes from one password, and 3 selects the
        // one for the MAC. The salt and the count of 2048 must match what is written into the MAC
        // data below.
        const SecretBytes key = pkcs12::derive_key(hash::HashAlg::Sha256, bmp, salt, 3, 2048, 32);
        const SecretBytes m = hash::hmac(hash::HashAlg::Sha256, view(key), auth_safe);
        value.assign(m.begin(), m.end());
        algorithm = seq({oid(mac.hash_oid), asn1::encode_null()});
    } else {
        // Unlike the classic way, PBMAC1 feeds the password's bytes to PBKDF2 as they are, without
        // the 16-bit form.
        const SecretBytes key = hash::pbkdf2(hash::HashAlg::Sha256, view(password), salt, 2048, 32);
        const SecretBytes m = hash::hmac(hash::HashAlg::Sha256, view(key), auth_safe);
        value.assign(m.begin(), m.end());
        // The optional key length is left out, so the reader has to settle on the 32 bytes used
        // above by itself.
        const Bytes kdf = seq({oid(kPbkdf2), seq({octets(salt), integer(2048), seq({oid(kHmacSha256), asn1::encode_null()})})});
        algorithm = seq({oid(kPbmac1), seq({kdf, seq({oid(kHmacSha256)})})});
    }
    // Cutting one byte leaves 31 of 32, all of them correct, so a reader that compared only the
    // stored length would accept it.
    value.resize(value.size() - mac.truncate);
    const Bytes mac_data = seq({seq({algorithm, octets(value)}), octets(salt), integer(mac.outer_iterations)});
    return seq({version, auth_info, mac_data});
}

// Certificates and keys made once by openssl: root, intermediate (by root), leaf (by the
// intermediate), and an unrelated self-signed one; P-256 keys, PKCS#8 DER.
struct Hierarchy {
    std::filesystem::path dir;  // NAME.key and NAME.pem of each
    Bytes root, intermediate, leaf, other;
    // Keys are kept only for the two certificates that tests pair with a private key.
    Bytes leaf_key, other_key;
};

// The first call runs openssl and later calls return the same object, so certificates can be
// compared byte for byte across tests. The directory is declared first because building the
// hierarchy writes into it, and its files are still needed afterwards by the openssl export test.
const Hierarchy& hierarchy() {
    static test::TempDir dir;
    static const Hierarchy h = [] {
        auto path = [](const std::string& n) { return (dir / n).string(); };
        for (const char* n : {"root", "inter", "leaf", "other"})
            openssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", path(std::string(n) + ".key")});
        for (const char* n : {"root", "other"})
            openssl({"req", "-x509", "-new", "-key", path(std::string(n) + ".key"), "-subj", std::string("/CN=") + n, "-days", "30",
                     "-out", path(std::string(n) + ".pem")});
        // Makes a signing request and has the issuer sign it. The issuer's certificate must exist
        // by then, which is why the intermediate is issued before the leaf.
        auto issue = [&](const std::string& n, const std::string& by) {
            openssl({"req", "-new", "-key", path(n + ".key"), "-subj", "/CN=" + n, "-out", path(n + ".csr")});
            openssl({"x509", "-req", "-in", path(n + ".csr"), "-CA", path(by + ".pem"), "-CAkey", path(by + ".key"),
                     "-set_serial", "7", "-days", "30", "-out", path(n + ".pem")});
        };
        issue("inter", "root");
        issue("leaf", "inter");
        auto der = [&](const std::string& n) { return pki_test::pem_certificates(test::read_file(path(n + ".pem"))).at(0); };
        // The values are matched to the fields by position, so this order must follow the
        // declaration; most are of the same type and a swap would still compile.
        return Hierarchy{dir.path(), der("root"), der("inter"), der("leaf"), der("other"),
                         pki_test::pkcs8_of(path("leaf.key")), pki_test::pkcs8_of(path("other.key"))};
    }();
    return h;
}

// Reduces a result to "ok" or the full message for the user, so that tables can state success and
// refusal as plain strings.
std::string outcome(const PkiResult<pkcs12::Pkcs12Contents>& r) { return r ? "ok" : error_text(r.error()); }

// Checks that the returned key and certificate belong together, by comparing the private key with
// the public key parsed from the certificate. Anything that cannot be parsed counts as not
// fitting.
bool key_fits(const pkcs12::Pkcs12Contents& c) {
    auto cert = x509::parse_certificate(c.certificate);
    if (!cert) return false;
    auto key = keys::public_key_of(*cert);
    return key && keys::key_matches(c.key, *key);
}

// ---- Files of other programs ----------------------------------------------------------------------

TEST(ReadPkcs12, OpensslFilesModernAndLegacy) {
    const auto& h = hierarchy();
    test::TempDir dir;
    const std::string chain = (dir / "chain.pem").string();  // root before intermediate
    test::write_file(chain, test::read_file(h.dir / "root.pem") + test::read_file(h.dir / "inter.pem"));
    struct Case {
        std::string key;  // an openssl_key name, or "leaf" for the leaf with its chain
        std::vector<std::string> flags;
    };
    // The rows cross modern and old encryption with RSA and elliptic-curve keys, with and without
    // a MAC. The last one has no protection whatsoever.
    const Case cases[] = {
        {"leaf", {}},    {"leaf", {"-legacy"}}, {"rsa2048", {}},          {"rsa2048", {"-legacy"}},
        {"p384", {}},    {"p384", {"-legacy"}}, {"leaf", {"-nomac"}},     {"leaf", {"-legacy", "-nomac"}},
        {"leaf", {"-keypbe", "NONE", "-certpbe", "NONE", "-nomac"}},
    };
    for (const Case& c : cases) {
        const bool leaf = c.key == "leaf";
        const std::string key = leaf ? (h.dir / "leaf.key").string() : pki_test::openssl_key(c.key).key.string();
        const std::string cert = leaf ? (h.dir / "leaf.pem").string() : pki_test::openssl_key(c.key).cert.string();
        const std::string p12 = (dir / "id.p12").string();
        std::vector<std::string> args = {"pkcs12", "-export", "-inkey", key, "-in", cert, "-out", p12, "-passout", "pass:s3cret"};
        if (leaf) args.insert(args.end(), {"-certfile", chain});
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        openssl(args);
        const Bytes file = pki_test::bytes_of(test::read_file(p12));
        const std::string label = c.key + (c.flags.empty() ? "" : " " + c.flags[0] + " " + c.flags.back());

        auto read = pkcs12::read_pkcs12(file, "s3cret");
        ASSERT_TRUE(read) << label << ": " << error_text(read.error());
        EXPECT_EQ(read->certificate, leaf ? h.leaf : pki_test::openssl_key(c.key).der) << label;
        // The chain file lists the root first, yet the intermediate is expected first: the reader
        // orders by who issued whom and not by position in the file.
        const std::vector<Bytes> want_others = leaf ? std::vector<Bytes>{h.intermediate, h.root} : std::vector<Bytes>{};
        EXPECT_EQ(read->others, want_others) << label;
        EXPECT_TRUE(key_fits(*read)) << label;

        // With NONE for the key and the certificates, and no MAC, nothing in the file depends on
        // the password, so a wrong one goes unnoticed and reading succeeds. In the other rows at
        // least one part has to reject it.
        const bool protected_key = std::find(c.flags.begin(), c.flags.end(), "NONE") == c.flags.end();
        EXPECT_EQ(outcome(pkcs12::read_pkcs12(file, "s3cret!")),
                  protected_key ? "The password for this digital ID file is not correct." : "ok")
            << label;
    }
}

TEST(ReadPkcs12, OwnFilesReadBack) {
    x509::SelfIdRequest request;
    request.name = "Round Trip";
    request.not_before = 1700000000;
    request.validity_days = 30;
    // The password holds a non-ASCII letter in UTF-8, so writer and reader must agree on how it is
    // converted. The plain "pass" further down must not open the file.
    auto id = x509::make_self_signed_id(request, "p\xC3\xA4ss");
    ASSERT_TRUE(id);
    auto read = pkcs12::read_pkcs12(*id, "p\xC3\xA4ss");
    ASSERT_TRUE(read) << error_text(read.error());
    EXPECT_TRUE(read->others.empty());
    EXPECT_TRUE(key_fits(*read));
    EXPECT_EQ(x509::summarize_certificate(*x509::parse_certificate(read->certificate)).subject_name, "Round Trip");
    EXPECT_EQ(outcome(pkcs12::read_pkcs12(*id, "pass")), "The password for this digital ID file is not correct.");
}

// ---- The outer structure and the password forms ---------------------------------------------------

TEST(ReadPkcs12, OuterStructure) {
    const auto& h = hierarchy();
    // Nothing in this container is encrypted, so only a MAC can make the password matter; in the
    // next one the key is encrypted under "pw".
    const std::vector<Bytes> plain = {data_info({cert_bag(h.leaf), key_bag(h.leaf_key)})};
    const std::vector<Bytes> shrouded = {data_info({cert_bag(h.leaf), shrouded_bag(h.leaf_key, "pw")})};
    const std::string invalid = "This is not a valid digital ID file (PKCS#12 / .pfx): ";
    Mac none;
    none.kind = Mac::None;
    Mac truncated;
    truncated.truncate = 1;
    Mac pbmac1;
    pbmac1.kind = Mac::Pbmac1;
    Mac pbmac1_zero = pbmac1;
    pbmac1_zero.outer_iterations = 0;
    // The stored MAC is still computed with SHA-256 under the right password. The expected message
    // shows that the named hash is refused outright and not reported as a wrong password.
    Mac sha224;
    sha224.hash_oid = hex("608648016503040204");
    // A MAC that verifies proves the password. So a key that then fails to decrypt is reported as
    // encrypted with a different password, while without a MAC the same failure means that the
    // password given is wrong. Version numbers with spare leading zeros are accepted.
    const struct {
        std::string name;
        Bytes file;
        std::string password, want;
    } cases[] = {
        {"version 00 03", pfx(shrouded, "pw", {}, hex("02020003")), "pw", "ok"},
        {"version 00 00 00 03", pfx(shrouded, "pw", {}, hex("020400000003")), "pw", "ok"},
        {"version 2", pfx(shrouded, "pw", {}, hex("020102")), "pw", invalid + "unknown version."},
        {"version empty", pfx(shrouded, "pw", {}, hex("0200")), "pw", invalid + "expected an integer."},
        {"not DER", hex("0401ff"), "pw", invalid + "unexpected element."},
        {"truncated", hex("3005020103"), "pw", invalid + "unexpected end of data."},
        {"signed auth safe", seq({integer(3), seq({oid(kSignedData), explicit0(seq({}))})}), "pw",
         "This digital ID file cannot be used: it is protected with a certificate instead of a password."},
        {"no MAC, plain bags, any password", pfx(plain, "x", none), "anything", "ok"},
        {"no MAC, shrouded key, right password", pfx(shrouded, "pw", none), "pw", "ok"},
        {"no MAC, shrouded key, wrong password", pfx(shrouded, "pw", none), "pq", "The password for this digital ID file is not correct."},
        {"MAC under another password than the key",
         pfx({data_info({cert_bag(h.leaf), shrouded_bag(h.leaf_key, "other")})}, "pw"), "pw",
         "This digital ID file cannot be used: its contents are encrypted with a different password than the file itself."},
        {"truncated MAC", pfx(shrouded, "pw", truncated), "pw", "The password for this digital ID file is not correct."},
        {"PBMAC1 without key length", pfx(shrouded, "pw", pbmac1), "pw", "ok"},
        {"PBMAC1 wrong password", pfx(shrouded, "pw", pbmac1), "pq", "The password for this digital ID file is not correct."},
        {"PBMAC1 outer count 0", pfx(shrouded, "pw", pbmac1_zero), "pw",
         "This digital ID file cannot be used: its password protection uses an unreasonable iteration count."},
        {"MAC with SHA-224", pfx(shrouded, "pw", sha224), "pw",
         "This digital ID file cannot be used: unsupported integrity check (2.16.840.1.101.3.4.2.4)."},
        {"enveloped container", pfx({seq({oid(kEnvelopedData), explicit0(seq({}))})}, "pw"), "pw",
         "This digital ID file cannot be used: unsupported protection (1.2.840.113549.1.7.3)."},
        {"segmented encrypted container", pfx({encrypted_info({cert_bag(h.leaf)}, "pw", true), data_info({key_bag(h.leaf_key)})}, "pw"),
         "pw", "ok"},
        {"encrypted container, no MAC, wrong password",
         pfx({encrypted_info({cert_bag(h.leaf)}, "pw"), data_info({key_bag(h.leaf_key)})}, "pw", none), "pq",
         "The password for this digital ID file is not correct."},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(pkcs12::read_pkcs12(c.file, c.password)), c.want) << c.name;

    // PBMAC1 without its parameters.
    const Bytes auth_info = seq({oid(kData), explicit0(octets(seq(shrouded)))});
    // Built by hand because pfx() always writes the parameters. The zero-filled MAC value does not
    // matter, since reading stops at the missing parameters.
    const Bytes no_parameters =
        seq({integer(3), auth_info, seq({seq({seq({oid(kPbmac1)}), octets(Bytes(32, 0))}), octets(Bytes(8, 1)), integer(1)})});
    EXPECT_EQ(outcome(pkcs12::read_pkcs12(no_parameters, "pw")), invalid + "missing PBMAC1 parameters.");
}

// A key or container encrypted under another password than the MAC's passes the padding check
// one time in 256 and decrypts to random bytes; that must read as the other password every time,
// not as a damaged file. Without a MAC, anything undecodable is a wrong password.
TEST(ReadPkcs12, UndecodableContentsUnderThePassword) {
    const auto& h = hierarchy();
    // The first byte is a letter and not the tag of a SEQUENCE, so this stands in for what
    // decryption under a wrong key leaves behind, without waiting for the rare case to occur by
    // chance.
    const Bytes random_like = pki_test::bytes_of("not a key at all");
    // This decodes as one whole SEQUENCE, 30 12 04 10 and the 16 bytes, which random bytes hardly
    // ever do. The decryption is therefore taken as right and the contents as damaged.
    const Bytes structured = seq({octets(random_like)});
    Mac none;
    none.kind = Mac::None;
    const std::string wrong = "The password for this digital ID file is not correct.";
    const std::string other =
        "This digital ID file cannot be used: its contents are encrypted with a different password than the file itself.";
    const std::string damaged = "This is not a valid digital ID file (PKCS#12 / .pfx): ";
    const struct {
        std::string name;
        std::vector<Bytes> infos;
        Mac mac;
        std::string want_prefix;
    } cases[] = {
        {"key, no MAC", {data_info({cert_bag(h.leaf), shrouded_bag(random_like, "pw")})}, none, wrong},
        {"key, MAC, random bytes", {data_info({cert_bag(h.leaf), shrouded_bag(random_like, "pw")})}, {}, other},
        {"key, MAC, a whole sequence that is no key", {data_info({cert_bag(h.leaf), shrouded_bag(structured, "pw")})}, {}, damaged},
        {"container, no MAC", {encrypted_info_of(random_like, "pw"), data_info({key_bag(h.leaf_key)})}, none, wrong},
        {"container, MAC, random bytes", {encrypted_info_of(random_like, "pw"), data_info({key_bag(h.leaf_key)})}, {}, other},
        {"container, MAC, a whole sequence of no bags",
         {encrypted_info_of(structured, "pw"), data_info({key_bag(h.leaf_key)})}, {}, damaged},
    };
    for (const auto& c : cases) {
        // Encryption, MAC and reading all use "pw", so the messages can come only from what was
        // encrypted and from whether there is a MAC.
        const std::string got = outcome(pkcs12::read_pkcs12(pfx(c.infos, "pw", c.mac), "pw"));
        // Only the beginning is compared, because the text for a damaged file goes on with a
        // detail that depends on where decoding stopped.
        EXPECT_TRUE(got.starts_with(c.want_prefix)) << c.name << ": " << got;
    }
}

TEST(ReadPkcs12, PasswordForms) {
    const auto& h = hierarchy();
    // The bags are not encrypted, so success or failure below rests on the MAC alone.
    const std::vector<Bytes> plain = {data_info({cert_bag(h.leaf), key_bag(h.leaf_key)})};
    Mac empty_pair, empty_nothing, utf16, widened;
    // Programs differ on the empty password: some use just the two-byte terminator, others no
    // bytes at all. Both must open with "".
    empty_pair.bmp = hex("0000");
    empty_nothing.bmp = Bytes{};
    const std::string umlaut = "p\xC3\xA4";  // p, U+00E4
    // The proper form has one 16-bit unit per character and a zero unit at the end: 0070, 00e4,
    // 0000.
    utf16.bmp = hex("007000e40000");
    // Here each UTF-8 byte was widened by itself, so the one letter c3 a4 became two units, 00c3
    // and 00a4. The reader has to try this form too.
    widened.bmp = hex("0070 00c3 00a4 0000");
    EXPECT_EQ(outcome(pkcs12::read_pkcs12(pfx(plain, "", empty_pair), "")), "ok");
    EXPECT_EQ(outcome(pkcs12::read_pkcs12(pfx(plain, "", empty_nothing), "")), "ok");
    EXPECT_EQ(outcome(pkcs12::read_pkcs12(pfx(plain, umlaut, utf16), umlaut)), "ok");
    EXPECT_EQ(outcome(pkcs12::read_pkcs12(pfx(plain, umlaut, widened), umlaut)), "ok");
    EXPECT_EQ(outcome(pkcs12::read_pkcs12(pfx(plain, umlaut, widened), "pa")), "The password for this digital ID file is not correct.");
    // For ASCII text both conversions give the same bytes, so one attempt is enough. Trying a form
    // twice would double the cost of the key derivation for each wrong password.
    EXPECT_EQ(pkcs12::password_candidates("ascii").size(), 1u);
    EXPECT_EQ(pkcs12::password_candidates("").size(), 2u);
    EXPECT_EQ(pkcs12::password_candidates(umlaut).size(), 2u);
}

// ---- Bags, key and certificate ----------------------------------------------------------------------

// A DSA PrivateKeyInfo: refused as a key, so the reading goes on.
const Bytes kDsaKey = seq({integer(0), seq({oid(hex("2a8648ce380401"))}), octets(hex("020101"))});

// Each round puts the list so far into a bag of kind 6 and that bag into a new list. Depth 0
// returns the innermost list unchanged.
Bytes nested_bags(int depth, const std::vector<Bytes>& innermost) {
    Bytes contents = seq(innermost);
    for (int i = 0; i < depth; ++i) contents = seq({bag(6, contents)});
    return contents;
}

TEST(Pkcs12Bags, KeyCertificateAndChainChoice) {
    const auto& h = hierarchy();
    // The two extra bytes lie inside the bag but after the end of the certificate. The expected
    // result is the plain leaf, so the reader must cut them off.
    Bytes with_extra = h.leaf;
    with_extra.insert(with_extra.end(), {0x05, 0x00});
    const std::string no_cert =
        "This digital ID file cannot be used for signing: it does not contain the certificate that belongs to its private key.";
    // The key decides which certificate is the user's, wherever it stands in the file. The others
    // follow as the chain from the issuer upwards, then the unrelated ones, and further copies of
    // the chosen certificate are dropped. A key that is unsupported or has no certificate is
    // passed over as long as a later one fits.
    const struct {
        std::string name;
        std::vector<Bytes> bags;
        std::string want;  // "ok" checks the certificate and the others below
        std::vector<Bytes> others;
    } cases[] = {
        {"CA, leaf, key", {cert_bag(h.intermediate), cert_bag(h.leaf), key_bag(h.leaf_key)}, "ok", {h.intermediate}},
        {"leaf, root, intermediate, unrelated",
         {cert_bag(h.leaf), cert_bag(h.root), cert_bag(h.other), cert_bag(h.intermediate), key_bag(h.leaf_key)},
         "ok",
         {h.intermediate, h.root, h.other}},
        {"two copies of the leaf", {cert_bag(h.leaf), cert_bag(h.leaf), key_bag(h.leaf_key)}, "ok", {}},
        {"certificate with bytes after it", {cert_bag(with_extra), key_bag(h.leaf_key)}, "ok", {}},
        {"first key without its certificate", {key_bag(h.other_key), key_bag(h.leaf_key), cert_bag(h.leaf)}, "ok", {}},
        {"DSA key, then the right one", {key_bag(kDsaKey), cert_bag(h.leaf), key_bag(h.leaf_key)}, "ok", {}},
        {"skipped bags",
         {bag(4, seq({})), bag(5, seq({})), bag(9, seq({})), cert_bag(h.root, hex("2a864886f70d01091602")), cert_bag(h.leaf),
          key_bag(h.leaf_key)},
         "ok",
         {}},
        {"only a DSA key", {key_bag(kDsaKey), cert_bag(h.leaf)}, "Unsupported key type: DSA.", {}},
        {"a key without its certificate", {key_bag(h.other_key), cert_bag(h.leaf)}, no_cert, {}},
        {"no certificate at all", {key_bag(h.leaf_key)}, no_cert, {}},
        {"no key", {cert_bag(h.leaf)}, "This digital ID file cannot be used for signing: it does not contain a private key.", {}},
        {"certBag with damaged content", {bag(3, seq({oid(hex("2a864886f70d01091601")), explicit0(hex("0201"))})), key_bag(h.leaf_key)},
         "This is not a valid digital ID file (PKCS#12 / .pfx): unexpected end of data.", {}},
    };
    for (const auto& c : cases) {
        auto read = pkcs12::read_pkcs12(pfx({data_info(c.bags)}, "pw"), "pw");
        ASSERT_EQ(outcome(read), c.want) << c.name;
        // A row that expects a refusal is done once its message has matched; there are no contents
        // to look at.
        if (!read) continue;
        EXPECT_EQ(read->certificate, h.leaf) << c.name;
        EXPECT_EQ(read->others, c.others) << c.name;
        EXPECT_TRUE(key_fits(*read)) << c.name;
    }
    // A self-signed certificate with two unrelated ones: those follow in file order.
    const auto& k = pki_test::openssl_key("p256");
    // The certificate is its own issuer, so there is no chain to put first and the sorting must
    // leave the two others alone.
    auto self = pkcs12::read_pkcs12(
        pfx({data_info({cert_bag(h.other), cert_bag(k.der), cert_bag(h.root), key_bag(pki_test::pkcs8_of(k.key))})}, "pw"), "pw");
    ASSERT_TRUE(self);
    EXPECT_EQ(self->certificate, k.der);
    EXPECT_EQ(self->others, (std::vector<Bytes>{h.other, h.root}));
}

TEST(Pkcs12Bags, NestingLimit) {
    const auto& h = hierarchy();
    const std::vector<Bytes> inner = {cert_bag(h.leaf), key_bag(h.leaf_key)};
    // nested_bags() already returns an encoded list, so it is wrapped directly; data_info() would
    // add another SEQUENCE around it. Eight levels are the most that is accepted, and the ninth is
    // refused.
    const Bytes eight = seq({oid(kData), explicit0(octets(nested_bags(8, inner)))});
    EXPECT_EQ(outcome(pkcs12::read_pkcs12(pfx({eight}, "pw"), "pw")), "ok");
    const Bytes nine = seq({oid(kData), explicit0(octets(nested_bags(9, inner)))});
    EXPECT_EQ(outcome(pkcs12::read_pkcs12(pfx({nine}, "pw"), "pw")),
              "This is not a valid digital ID file (PKCS#12 / .pfx): structure is nested too deeply.");
}

// ---- Encryption parameters ---------------------------------------------------------------------------

std::string decrypt_outcome(const Bytes& algorithm, const Bytes& ciphertext, const std::string& password) {
    // Runs only the decryption step, without a file around it. The "plain:" prefix keeps decrypted
    // text apart from error texts and makes an empty plaintext visible.
    asn1::DerCursor c{algorithm};
    auto id = asn1::read_algorithm_identifier(c);
    EXPECT_TRUE(id);
    auto plain = pkcs12::decrypt_pbe(*id, ciphertext, pkcs12::password_form(password));
    return plain ? "plain:" + std::string(plain->begin(), plain->end()) : error_text(plain.error());
}

// Builds a PBES2 identifier from its two halves, the key derivation and the cipher. kdf_oid can be
// replaced to name a derivation that is not PBKDF2.
Bytes pbes2(const Bytes& kdf_params, const Bytes& scheme, const Bytes& kdf_oid = kPbkdf2) {
    return seq({oid(hex("2a864886f70d01050d")), seq({seq({oid(kdf_oid), kdf_params}), scheme})});
}

TEST(PasswordEncryption, ParametersAndRefusals) {
    const Bytes aes128 = hex("608648016503040102"), aes256 = hex("60864801650304012a"), rc2 = hex("2a864886f70d0302");
    const Bytes salt = octets(Bytes(8, 7)), iv16 = octets(Bytes(16, 9));
    // One AES block of arbitrary bytes. Most rows must fail on their parameters before it is ever
    // decrypted.
    const Bytes ct(16, 0x33);
    const std::string unusable = "This digital ID file cannot be used: ", malformed = "Malformed data: ";
    const std::string wrong = "The password for this digital ID file is not correct.";
    // Three kinds of refusal are kept apart: well-formed but unsupported or unreasonable
    // parameters, malformed ones such as a 32-byte key length for AES-128, and failures of the
    // decryption itself, which read as a wrong password. A 15-byte IV falls under the last kind.
    const struct {
        std::string name;
        Bytes algorithm;
        std::string want;
    } cases[] = {
        {"unknown scheme without parameters", seq({oid(hex("2a03"))}), malformed + "missing encryption parameters."},
        {"unknown scheme", seq({oid(hex("2a03")), seq({})}), unusable + "unsupported encryption (1.2.3)."},
        {"PBES2 with RC2", pbes2(seq({salt, integer(1)}), seq({oid(rc2), octets(Bytes(8, 0))})),
         unusable + "unsupported encryption (1.2.840.113549.3.2)."},
        {"key length of another cipher", pbes2(seq({salt, integer(1), integer(32)}), seq({oid(aes128), iv16})),
         malformed + "inconsistent key length."},
        {"key length 0", pbes2(seq({salt, integer(1), integer(0)}), seq({oid(aes128), iv16})), malformed + "invalid key length."},
        {"key length 200", pbes2(seq({salt, integer(1), integer(200)}), seq({oid(aes128), iv16})), malformed + "invalid key length."},
        {"unknown PRF", pbes2(seq({salt, integer(1), seq({oid(hex("2a864886f70d0208"))})}), seq({oid(aes256), iv16})),
         unusable + "unsupported key derivation (1.2.840.113549.2.8)."},
        {"not PBKDF2", pbes2(seq({salt, integer(1)}), seq({oid(aes256), iv16}), hex("2a864886f70d01050d")),
         unusable + "unsupported key derivation (1.2.840.113549.1.5.13)."},
        {"PBKDF2 without parameters", pbes2(asn1::encode_null(), seq({oid(aes256), iv16})), malformed + "missing PBKDF2 parameters."},
        {"no IV", pbes2(seq({salt, integer(1)}), seq({oid(aes256)})), malformed + "missing IV."},
        {"IV of 15 bytes", pbes2(seq({salt, integer(1)}), seq({oid(aes256), octets(Bytes(15, 9))})), wrong},
        {"iteration count 0", pbes2(seq({salt, integer(0)}), seq({oid(aes256), iv16})),
         unusable + "its password protection uses an unreasonable iteration count."},
        {"iteration count 10,000,001", pbes2(seq({salt, integer(10'000'001)}), seq({oid(aes256), iv16})),
         unusable + "its password protection uses an unreasonable iteration count."},
        {"negative iteration count", pbes2(seq({salt, hex("0201ff")}), seq({oid(aes256), iv16})), malformed + "integer out of range."},
        {"PBES1 3DES over nothing", seq({oid(hex("2a864886f70d010c0103")), seq({salt, integer(1)})}), wrong},
    };
    // The row whose name contains "nothing" is given an empty ciphertext, so renaming it would
    // change what it tests.
    for (const auto& c : cases) EXPECT_EQ(decrypt_outcome(c.algorithm, c.name.find("nothing") != std::string::npos ? Bytes{} : ct, "pw"), c.want) << c.name;

    // RC4 over nothing is nothing; the limit itself is accepted.
    EXPECT_EQ(decrypt_outcome(seq({oid(hex("2a864886f70d010c0102")), seq({salt, integer(1)})}), {}, "pw"), "plain:");
    // Only the parsing of the count is tested, as running ten million rounds would be slow.
    // Together with the row for 10,000,001 this fixes the limit from both sides.
    const Bytes limit = integer(pkcs12::kMaxIterations);
    asn1::DerCursor at_limit{limit};
    EXPECT_EQ(pkcs12::read_iteration_count(at_limit).value_or(0), 10'000'000u);

    // PBKDF2 with HMAC-SHA-256 and no key length: the cipher's own length.
    const std::string password = "pw";
    // Salt, count and length repeat what the parameters below state: eight bytes of 7, 3 rounds
    // and the 16 bytes of an AES-128 key. Changing one side alone makes the decryption fail.
    const SecretBytes key = hash::pbkdf2(hash::HashAlg::Sha256, view(password), Bytes(8, 7), 3, 16);
    const Bytes aes_ct = [&] {
        test::TempDir dir;
        test::write_file(dir / "in", "secret text");
        // openssl gets the finished key and IV, so it derives nothing itself and writes bare
        // ciphertext. The 32 hex zeros are the same 16-byte IV as in the identifiers below.
        openssl({"enc", "-e", "-aes-128-cbc", "-K", to_hex(view(key)), "-iv", std::string(32, '0'), "-in", (dir / "in").string(),
                 "-out", (dir / "out").string()});
        return pki_test::bytes_of(test::read_file(dir / "out"));
    }();
    const Bytes sha256_prf = seq({oid(kHmacSha256), asn1::encode_null()});
    EXPECT_EQ(decrypt_outcome(pbes2(seq({salt, integer(3), sha256_prf}), seq({oid(aes128), octets(Bytes(16, 0))})), aes_ct, password),
              "plain:secret text");
    // Without a named PRF the standard default is HMAC-SHA-1, which gives another key from the
    // same password. All inputs are fixed, so this does not fail now and then through padding that
    // happens to look right.
    EXPECT_EQ(decrypt_outcome(pbes2(seq({salt, integer(3)}), seq({oid(aes128), octets(Bytes(16, 0))})), aes_ct, password), wrong);
}

}  // namespace
