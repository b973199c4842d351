// kxsign: makes the key pair that signs update descriptions, and signs them.
//
//   kxsign keygen <secret-key-file> <public-key-file>
//       a new pair: the secret key (hexadecimal, the file made readable by its owner
//       only; an existing file is never overwritten) and the public key as 64
//       hexadecimal digits, the value of KORVELA_UPDATE_PUBLIC_KEY for the build
//   kxsign sign <secret-key-file> <file>...
//       writes "<file>.sig" beside each: the Ed25519 signature of its exact bytes
//   kxsign verify <public-key> <file>
//       checks "<file>.sig" as the update program does; exit status 0 when it holds
#include <sodium.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/replace_file.h"
#include "update/update_signature.h"

namespace {

namespace fs = std::filesystem;

std::optional<std::string> ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return data;
}

std::string Hex(const unsigned char* bytes, size_t size) {
  std::string text(2 * size + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), bytes, size);
  text.pop_back();
  return text;
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "kxsign: %s\n", why.c_str());
  return 1;
}

int Usage() {
  std::fprintf(stderr,
               "usage: kxsign keygen <secret-key-file> <public-key-file>\n"
               "       kxsign sign <secret-key-file> <file>...\n"
               "       kxsign verify <public-key> <file>\n");
  return 2;
}

int KeyGen(const fs::path& secretFile, const fs::path& publicFile) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(secretFile, ec))) return Fail(secretFile.string() + " exists; it is not replaced");
  unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
  unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(publicKey, secretKey);
  const std::string secretText = Hex(secretKey, sizeof secretKey) + "\n";
  sodium_memzero(secretKey, sizeof secretKey);
  if (!korvela::WriteFileAtomically(secretFile, secretText, 0600)) return Fail("cannot write " + secretFile.string());
  if (!korvela::WriteFileAtomically(publicFile, Hex(publicKey, sizeof publicKey) + "\n"))
    return Fail("cannot write " + publicFile.string());
  return 0;
}

int Sign(const fs::path& secretFile, char** files, int count) {
  const std::optional<std::string> text = ReadAll(secretFile);
  unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
  size_t length = 0;
  if (!text || sodium_hex2bin(secretKey, sizeof secretKey, text->data(), text->size(), "\n", &length, nullptr) != 0 ||
      length != sizeof secretKey)
    return Fail(secretFile.string() + " holds no secret key");
  int status = 0;
  for (int i = 0; i < count; ++i) {
    const fs::path file = files[i];
    const std::optional<std::string> content = ReadAll(file);
    if (!content) {
      status = Fail("cannot read " + file.string());
      continue;
    }
    std::string signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(content->data()), content->size(), secretKey);
    const fs::path out = file.string() + std::string(korvela::kSignatureSuffix);
    if (!korvela::WriteFileAtomically(out, signature)) status = Fail("cannot write " + out.string());
  }
  sodium_memzero(secretKey, sizeof secretKey);
  return status;
}

int Verify(const std::string& publicKey, const fs::path& file) {
  const std::optional<korvela::TUpdateKey> key = korvela::ParseUpdateKey(publicKey);
  if (!key) return Fail("not a public key: " + publicKey);
  const std::optional<std::string> content = ReadAll(file);
  const std::optional<std::string> signature = ReadAll(file.string() + std::string(korvela::kSignatureSuffix));
  if (!content || !signature) return Fail("cannot read " + file.string() + " and its signature");
  if (!korvela::IsSignedBy(*content, *signature, *key)) return Fail(file.string() + ": not signed with this key");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return Fail("libsodium cannot start");
  if (argc < 4) return Usage();
  const std::string command = argv[1];
  if (command == "keygen" && argc == 4) return KeyGen(argv[2], argv[3]);
  if (command == "sign") return Sign(argv[2], argv + 3, argc - 3);
  if (command == "verify" && argc == 4) return Verify(argv[2], argv[3]);
  return Usage();
}
