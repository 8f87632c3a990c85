/*
 * Compares the byte helpers with known digests, HMACs, cipher blocks and text encodings, then
 * feeds them malformed, truncated and oversized input. Expected values are mostly kept as
 * hexadecimal text, which two small local helpers turn into raw bytes or fold to lower case. Where
 * a helper has an inverse, its output is passed back through that inverse. The cases share no
 * state, so they can run in any order. Refusals are checked as an empty optional, which keeps them
 * apart from a successful empty string.
 */
#include "kit/DataHelpers.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <string>

namespace farview::kit {
namespace {

// The optional is dereferenced unchecked, so the text must hold something besides spaces.
std::string bytes(std::string_view hex) { return *dataWithHexString(hex); }
// hexString writes upper case and the digest and HMAC text forms lower case; this makes the two
// comparable. The cast to unsigned char matters because tolower is undefined for negative char
// values.
std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST(DataHelpersTest, DigestsMatchPublishedVectors) {
  // The text digests share one signature, so a plain function pointer lets one loop check them
  // all.
  struct Row {
    std::string (*digest)(std::string_view);
    const char* empty;
    const char* abc;
  };
  const Row rows[] = {
      {md2String, "8350e5a3e24c153df2275c9f80692773", "da853b0d3f88d99b30283a69e6ded6bb"},
      {md4String, "31d6cfe0d16ae931b73c59d7e0c089c0", "a448017aaf21d8525fc10ae87aa6729d"},
      {md5String, "d41d8cd98f00b204e9800998ecf8427e", "900150983cd24fb0d6963f7d28e17f72"},
      {sha1String, "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {sha224String, "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f",
       "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
      {sha256String, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {sha384String,
       "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f1"
       "4898b95b",
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca1"
       "34c825a7"},
      {sha512String,
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2"
       "877eec2f63b931bd47417a81a538327af927da3e",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23"
       "a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.digest(""), row.empty);
    EXPECT_EQ(row.digest("abc"), row.abc);
  }
  // MD2 and MD4 are our own: a message longer than one block, and one at a block boundary.
  EXPECT_EQ(md2String("12345678901234567890123456789012345678901234567890123456789012345678901234"
                      "567890"),
            "d5976f79d83d3a0dc9806c3c66f3efd8");
  // The message is 80 bytes. That is five whole 16-byte blocks for MD2, the boundary case, but one
  // 64-byte block and 16 bytes over for MD4.
  EXPECT_EQ(md4String("12345678901234567890123456789012345678901234567890123456789012345678901234"
                      "567890"),
            "e33b4ddc9c38f2199c3e7b164fcc0536");
  // The raw form has 20 bytes, where the text form would have 40 digits.
  EXPECT_EQ(sha1Data("anything").size(), 20u);
}

TEST(DataHelpersTest, HmacMatchesPublishedVectorsAndRejectsUnknownAlgorithms) {
  const std::string data = "what do ya want for nothing?";
  EXPECT_EQ(hmacMD5StringWithKey(data, "Jefe"), "750c783e6ab0b503eaa86e310a5db738");
  EXPECT_EQ(hmacSHA1StringWithKey(data, "Jefe"), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
  EXPECT_EQ(hmacSHA224StringWithKey(data, "Jefe"),
            "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44");
  EXPECT_EQ(hmacSHA256StringWithKey(data, "Jefe"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(hmacSHA384StringWithKey(data, "Jefe"),
            "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239"
            "ecfab21649");
  EXPECT_EQ(hmacSHA512StringWithKey(data, "Jefe"),
            "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f"
            "65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737");
  EXPECT_EQ(hexString(hmacSHA256DataWithKey(data, "Jefe")),
            "5BDCC146BF60754E6A042426089575C75A003F089D2739839DEC58B964EC3843");
  // 6 is the first number past kHmacSHA224, the highest in the enum, so it pins the edge of the
  // range.
  EXPECT_FALSE(hmacStringUsingAlg(data, 6, "Jefe"));
  EXPECT_FALSE(hmacDataUsingAlg(data, 99, "Jefe"));
  // The text key ends at its first NUL; the data key keeps every byte.
  EXPECT_EQ(*hmacStringUsingAlg(data, kHmacSHA1, std::string("Jefe\0xx", 7)),
            hmacSHA1StringWithKey(data, "Jefe"));
  // Without lower() the two strings would differ by letter case alone, and this check would pass
  // even if the data key were cut at its NUL.
  EXPECT_NE(lower(hexString(*hmacDataUsingAlg(data, kHmacSHA1, std::string("Jefe\0xx", 7)))),
            hmacSHA1StringWithKey(data, "Jefe"));
}

TEST(DataHelpersTest, Crc32) {
  EXPECT_EQ(crc32String("123456789"), "cbf43926");
  EXPECT_EQ(crc32String("abc"), "352441c2");
  EXPECT_EQ(crc32(""), 0u);
}

TEST(DataHelpersTest, AesMatchesPublishedFirstBlocksAndChecksSizes) {
  const std::string iv = bytes("000102030405060708090a0b0c0d0e0f");
  const std::string plain = bytes("6bc1bee22e409f96e93d7e117393172a");
  struct Row {
    const char* key;
    const char* firstBlock;
  };
  // The keys have 32, 48 and 64 digits, that is 16, 24 and 32 bytes, so each row selects another
  // AES key size.
  const Row rows[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c", "7649ABAC8119B246CEE98E9B12E9197D"},
      {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", "4F021DB243BC633D7178183A9FA071E8"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "F58C4C04D6E5F1BA779EABFB5F7BFBD6"},
  };
  for (const auto& row : rows) {
    auto cipher = aes256EncryptWithKey(plain, bytes(row.key), iv);
    ASSERT_TRUE(cipher);
    ASSERT_EQ(cipher->size(), 32u);  // a whole padding block follows 16 bytes
    // Only the first block is compared with the table, since the second holds nothing but padding.
    // Decrypting below covers both.
    EXPECT_EQ(hexString(cipher->substr(0, 16)), row.firstBlock);
    EXPECT_EQ(aes256DecryptWithkey(*cipher, bytes(row.key), iv), plain);
  }
  // An empty vector is sixteen zero bytes: CBC's first block is then the plain block cipher.
  auto fips = aes256EncryptWithKey(bytes("00112233445566778899aabbccddeeff"),
                                   bytes("000102030405060708090a0b0c0d0e0f"), "");
  ASSERT_TRUE(fips);
  EXPECT_EQ(hexString(fips->substr(0, 16)), "69C4E0D86A7B0430D8CDB78070B4C55A");

  // 20 bytes lies between two valid key sizes, so it must be refused, not padded or cut to fit.
  // The next line does the same for a vector that is neither empty nor 16 bytes.
  EXPECT_FALSE(aes256EncryptWithKey(plain, std::string(20, 'k'), iv));
  EXPECT_FALSE(aes256EncryptWithKey(plain, std::string(16, 'k'), std::string(8, 'v')));
  auto cipher = *aes256EncryptWithKey("secret", std::string(32, 'k'), iv);
  // A wrong key usually leaves bad padding and so nullopt, but by chance the padding can look
  // valid and yield meaningless bytes. The test therefore asks only that the plaintext does not
  // come back.
  EXPECT_NE(aes256DecryptWithkey(cipher, std::string(32, 'x'), iv), "secret");
}

TEST(DataHelpersTest, HexForms) {
  EXPECT_EQ(hexString("\x0a\xff"), "0AFF");
  EXPECT_EQ(hexString(""), "");
  // Without its spaces the text is "0aFF1": the pairs 0a and FF are read and the odd 1 is dropped.
  EXPECT_EQ(dataWithHexString("0a FF 1"), std::string("\x0a\xff"));
  // The text is not empty, so the result is an empty string and not nullopt, although no whole
  // pair was found.
  EXPECT_EQ(dataWithHexString("1"), std::string());
  // "zz" does not start with a digit and gives 0; "4g" is read up to the g and gives 4. The
  // explicit length 2 is needed because the literal starts with a NUL.
  EXPECT_EQ(dataWithHexString("zz4g"), std::string("\x00\x04", 2));
  EXPECT_FALSE(dataWithHexString("   "));
}

TEST(DataHelpersTest, Base64BothWaysAndHostileText) {
  // Lengths 0 to 6 cover each remainder modulo 3 twice or more, and so the endings with two, one
  // and no "=".
  const std::pair<const char*, const char*> rfc[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (auto [plain, encoded] : rfc) {
    EXPECT_EQ(base64EncodedString(plain), encoded);
    EXPECT_EQ(dataWithBase64EncodedString(encoded), plain);
  }
  // Padding with nothing before it decodes to empty bytes and is not an error.
  EXPECT_EQ(dataWithBase64EncodedString("="), "");
  EXPECT_EQ(dataWithBase64EncodedString("Zm9v\r\nYmFy "), "foobar");  // white space is skipped
  EXPECT_FALSE(dataWithBase64EncodedString("Zg==Zg=="));             // "=" inside
  EXPECT_FALSE(dataWithBase64EncodedString("Zm9v*mFy"));
  EXPECT_FALSE(dataWithBase64EncodedString("Zm9v\xc3\xa9"));  // not ASCII
  // One character carries 6 bits, too few for a byte, so the Y adds nothing to "foo".
  EXPECT_EQ(dataWithBase64EncodedString("Zm9vY"), "foo");     // a lone last character is lost
}

TEST(DataHelpersTest, Utf8AndJson) {
  EXPECT_EQ(utf8String(""), "");
  EXPECT_EQ(utf8String("\xe4\xb8\xad"), "\xe4\xb8\xad");
  EXPECT_FALSE(utf8String("\xff"));
  EXPECT_EQ(jsonValueDecoded(R"({"a":1})")->at("a"), 1);
  EXPECT_FALSE(jsonValueDecoded("{"));
  // A bare number is refused just as broken text is, even though it parses as JSON.
  EXPECT_FALSE(jsonValueDecoded("3"));
}

TEST(DataHelpersTest, CompressionRoundTripsAndRefusesDamage) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\n";
  auto gz = gzipDeflate(text);
  auto z = zlibDeflate(text);
  ASSERT_TRUE(gz && z);
  // 1f 8b are the two bytes that open a gzip stream, so this shows that the gzip wrapper was
  // written and not the zlib one.
  EXPECT_EQ(gz->substr(0, 2), "\x1f\x8b");
  EXPECT_EQ(gzipInflate(*gz), text);
  EXPECT_EQ(gzipInflate(*z), text);  // the header is detected
  EXPECT_EQ(zlibInflate(*z), text);
  EXPECT_FALSE(zlibInflate(*gz));
  // Half a stream decodes without a fault up to the cut, so the missing end itself has to count as
  // failure.
  EXPECT_FALSE(gzipInflate(gz->substr(0, gz->size() / 2)));
  EXPECT_FALSE(zlibInflate("not compressed"));
  // Empty input is the exception to the damage checks: it succeeds in both directions, even though
  // an empty string is no valid stream.
  for (auto f : {gzipInflate, zlibInflate, gzipDeflate, zlibDeflate}) EXPECT_EQ(f(""), "");
}

TEST(DataHelpersTest, InflateStopsAtItsCeiling) {
  // 65 MiB of zeros compress to about 64 KiB; inflating them must fail, not allocate it all.
  std::string zeros(kMaxInflatedSize + (1u << 20), '\0');
  auto bomb = gzipDeflate(zeros);
  // The 65 MiB source is released before inflating; clear() alone would keep its capacity.
  zeros.clear();
  zeros.shrink_to_fit();
  ASSERT_TRUE(bomb);
  EXPECT_FALSE(gzipInflate(*bomb));
  // A large expansion just under the ceiling still works.
  auto big = gzipDeflate(std::string(8u << 20, 'a'));
  // 8 MiB from a tiny input shows that the limit is on the output size and not on the compression
  // ratio.
  EXPECT_EQ(gzipInflate(*big)->size(), 8u << 20);
}

// zlib counts its input in 32 bits. Input past that is refused whole, never compressed from its
// first 4 GiB and reported as done. The zeros are untouched pages, so the test costs no memory.
TEST(DataHelpersTest, InputBeyondFourGibibytesIsRefusedNotCut) {
  // Squeezed into 32 bits this size would become 1000, a length that compresses without complaint,
  // so a missing check would show up as a false success. The shift needs a 64-bit size_t.
  const size_t size = (size_t{1} << 32) + 1000;
  void* pages = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  const std::string_view zeros(static_cast<const char*>(pages), size);
  // Keeps the test meaningful: if the limit were raised past this size, the build would stop here.
  static_assert(kMaxCompressionInputSize < (size_t{1} << 32) + 1000);
  for (auto f : {gzipDeflate, zlibDeflate, gzipInflate, zlibInflate}) EXPECT_FALSE(f(zeros));
  // The limit itself is no refusal of ordinary input.
  EXPECT_EQ(gzipInflate(*gzipDeflate(zeros.substr(0, 1 << 20))), zeros.substr(0, 1 << 20));
  // The view does not own the pages, so they are unmapped only after its last use.
  munmap(pages, size);
}

}  // namespace
}  // namespace farview::kit
