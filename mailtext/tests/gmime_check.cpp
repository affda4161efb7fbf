/*
 * Reads address lists, header text and whole mails through GMime and returns plain C++ values that
 * tests can compare with what was written. Each public function initialises the library first and
 * releases the GMime objects it created before returning, so the results own their data. Header
 * values are unfolded before parsing, while a mail is passed on as it stands.
 */
#include "gmime_check.h"

#include <gmime/gmime.h>

#include <memory>

#include "platform/text/utf.h"

namespace parvane::mailtext::gmimecheck {
namespace {

void initOnce() {
  static const bool done = [] {
    g_mime_init();
    return true;
  }();
  (void)done;
}

// Drops only the CR and LF of a fold; the blank that starts the next line stays and still
// separates the words.
std::string unfolded(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

std::u16string wide(const char* utf8) { return utf8 == nullptr ? std::u16string() : text::utf8ToUtf16(utf8); }

// GMime gives a quoted local part as written; the mailbox it names is the
// unquoted one.
std::string unquotedLocalPart(const std::string& addr) {
  // The last '@' is the separator, since a quoted local part may hold others. The at < 2 test
  // keeps a lone quote from counting as both the opening and the closing one.
  const size_t at = addr.rfind('@');
  if (addr.empty() || addr[0] != '"' || at == std::string::npos || at < 2 || addr[at - 1] != '"') return addr;
  std::string local;
  // Stops before the closing quote: in "foo..bar."@docomo.ne.jp the '@' is at 11, so indexes 1 to
  // 9 are copied. A backslash is skipped and the character after it is taken literally.
  for (size_t i = 1; i + 1 < at; ++i) {
    if (addr[i] == '\\') ++i;
    local += addr[i];
  }
  return local + addr.substr(at);
}

Mailbox mailboxOf(InternetAddress* address) {
  return Mailbox{wide(internet_address_get_name(address)),
                 unquotedLocalPart(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)))};
}

}  // namespace

std::vector<Address> parseAddressList(const std::string& value) {
  initOnce();
  std::vector<Address> out;
  InternetAddressList* list = internet_address_list_parse(nullptr, unfolded(value).c_str());
  // A value GMime cannot parse gives an empty list, not an error.
  if (list == nullptr) return out;
  for (int i = 0; i < internet_address_list_length(list); ++i) {
    InternetAddress* address = internet_address_list_get_address(list, i);
    if (!INTERNET_ADDRESS_IS_GROUP(address)) {
      out.push_back(mailboxOf(address));
      continue;
    }
    Group group{wide(internet_address_get_name(address)), {}};
    // The member list still belongs to the group, so only the outer list is released below.
    InternetAddressList* members = internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address));
    for (int k = 0; k < internet_address_list_length(members); ++k) {
      group.members.push_back(mailboxOf(internet_address_list_get_address(members, k)));
    }
    out.push_back(std::move(group));
  }
  g_object_unref(list);
  return out;
}

std::string decodeText(const std::string& value) {
  initOnce();
  char* decoded = g_mime_utils_header_decode_text(nullptr, unfolded(value).c_str());
  std::string out = decoded == nullptr ? "" : decoded;
  g_free(decoded);
  return out;
}

std::vector<GPart> parseParts(const std::string& mail) {
  initOnce();
  std::vector<GPart> parts;
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(mail.data(), mail.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
  if (message != nullptr) {
    GMimePartIter* iter = g_mime_part_iter_new(GMIME_OBJECT(message));
    do {
      GMimeObject* object = g_mime_part_iter_get_current(iter);
      // In a do-while, continue jumps to the condition, so the iterator still advances past
      // multiparts and other objects that are not leaf parts.
      if (object == nullptr || !GMIME_IS_PART(object)) continue;
      GPart part;
      if (const char* name = g_mime_part_get_filename(GMIME_PART(object))) part.fileName = name;
      GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object));
      if (content != nullptr) {
        GMimeStream* out = g_mime_stream_mem_new();
        // Writing the wrapper out undoes the transfer encoding, so the content holds the decoded
        // bytes.
        g_mime_data_wrapper_write_to_stream(content, out);
        GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
        // The byte array belongs to the memory stream, so it is copied before the stream is
        // released.
        part.content.assign(reinterpret_cast<const char*>(bytes->data), bytes->len);
        g_object_unref(out);
      }
      parts.push_back(std::move(part));
    } while (g_mime_part_iter_next(iter));
    g_mime_part_iter_free(iter);
    g_object_unref(message);
  }
  g_object_unref(parser);
  g_object_unref(stream);
  return parts;
}

}  // namespace parvane::mailtext::gmimecheck
