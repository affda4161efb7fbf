/* A second, independent reader of the mails the forwarder writes: prints what
 * GMime makes of each file, one fact a line, for the tests to compare.
 *
 *   FILE <path>
 *   SUBJECT <decoded subject, UTF-8>
 *   ADDR <field> <addr-spec>          one per mailbox, groups included
 *   GROUP <field> <group name>
 *   PART <depth> <type/subtype> <size> <fnv64> <disposition or -> <filename or ->
 *   TEXT <type/subtype> <decoded text, UTF-8, "\n" and "\\" escaped>
 *   END
 */
#include <gmime/gmime.h>
#include <stdio.h>
#include <string.h>

/* Folds each byte in by XOR and then multiplies, wrapping modulo 2^64. Whoever compares PART lines
   must use the same start value, multiplier and order of steps. Empty data returns the start value
   unchanged, and the pointer is then not read. */
static unsigned long long fnv64(const unsigned char *data, size_t size) {
  unsigned long long h = 1469598103934665603ULL;
  for (size_t i = 0; i < size; i++) {
    h ^= data[i];
    h *= 1099511628211ULL;
  }
  return h;
}

/* Keeps a text on one output line. A carriage return is dropped, so CRLF and LF bodies print
   alike, and a backslash is doubled, so a typed backslash followed by n stays distinct from a line
   break. */
static void print_escaped(const char *text) {
  for (const char *p = text; *p; p++) {
    if (*p == '\n') fputs("\\n", stdout);
    else if (*p == '\r') continue;
    else if (*p == '\\') fputs("\\\\", stdout);
    else putchar(*p);
  }
}

/* A group prints its GROUP line first, then its members through recursion under the same field
   name. The list and its entries still belong to the message, so nothing is released here. */
static void print_addresses(const char *field, InternetAddressList *list) {
  if (list == NULL) return;
  int n = internet_address_list_length(list);
  for (int i = 0; i < n; i++) {
    InternetAddress *a = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_MAILBOX(a)) {
      printf("ADDR %s %s\n", field, internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)));
    } else if (INTERNET_ADDRESS_IS_GROUP(a)) {
      const char *name = internet_address_get_name(a);
      printf("GROUP %s %s\n", field, name ? name : "");
      print_addresses(field, internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)));
    }
  }
}

/* Walks the MIME tree with parents before children. A multipart holding a text and an attachment
   gives depth 0, then 1 and 1. Containers print zero for size and hash because only leaf content
   is measured. */
static void print_part(GMimeObject *object, int depth) {
  GMimeContentType *type = g_mime_object_get_content_type(object);
  const char *media = type ? g_mime_content_type_get_media_type(type) : "text";
  const char *sub = type ? g_mime_content_type_get_media_subtype(type) : "plain";
  if (GMIME_IS_MULTIPART(object)) {
    printf("PART %d %s/%s 0 0 - -\n", depth, media, sub);
    GMimeMultipart *multipart = GMIME_MULTIPART(object);
    int n = g_mime_multipart_get_count(multipart);
    for (int i = 0; i < n; i++) print_part(g_mime_multipart_get_part(multipart, i), depth + 1);
    return;
  }
  /* An enclosed message is one line; its own headers and parts are not descended into. */
  if (GMIME_IS_MESSAGE_PART(object)) {
    printf("PART %d %s/%s 0 0 - -\n", depth, media, sub);
    return;
  }
  if (!GMIME_IS_PART(object)) return;
  GMimePart *part = GMIME_PART(object);
  GMimeDataWrapper *content = g_mime_part_get_content(part);
  GByteArray *bytes = g_byte_array_new();
  if (content != NULL) {
    GMimeStream *stream = g_mime_stream_mem_new_with_byte_array(bytes);
    /* The stream must not own the array, which is still read after the stream is released. */
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream), FALSE);
    /* Writing through the wrapper undoes the transfer encoding, so size and hash describe the
       decoded bytes, not the Base64 text. A part without content keeps the empty array and prints
       size 0. */
    g_mime_data_wrapper_write_to_stream(content, stream);
    g_object_unref(stream);
  }
  const char *filename = g_mime_part_get_filename(part);
  const char *disposition = g_mime_object_get_disposition(object);
  printf("PART %d %s/%s %u %016llx %s %s\n", depth, media, sub, bytes->len, fnv64(bytes->data, bytes->len),
         disposition ? disposition : "-", filename ? filename : "-");
  g_byte_array_free(bytes, TRUE);
  /* A text part with a file name is treated as an attachment and gets its PART line only. */
  if (GMIME_IS_TEXT_PART(object) && filename == NULL) {
    /* Returns a newly allocated string, unlike the borrowed file name and disposition, hence the
       g_free. */
    char *text = g_mime_text_part_get_text(GMIME_TEXT_PART(object));
    printf("TEXT %s/%s ", media, sub);
    print_escaped(text ? text : "");
    putchar('\n');
    g_free(text);
  }
}

int main(int argc, char **argv) {
  g_mime_init();
  for (int i = 1; i < argc; i++) {
    printf("FILE %s\n", argv[i]);
    GMimeStream *stream = g_mime_stream_file_open(argv[i], "rb", NULL);
    if (stream == NULL) {
      /* Prints its own END because the continue skips the one at the bottom; every FILE block
         stays closed and the later files are still read. */
      printf("ERROR cannot open\nEND\n");
      continue;
    }
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage *message = g_mime_parser_construct_message(parser, NULL);
    if (message == NULL) {
      printf("ERROR not a message\n");
    } else {
      const char *subject = g_mime_message_get_subject(message);
      printf("SUBJECT %s\n", subject ? subject : "");
      print_addresses("From", g_mime_message_get_from(message));
      print_addresses("To", g_mime_message_get_to(message));
      print_addresses("Cc", g_mime_message_get_cc(message));
      print_addresses("Reply-To", g_mime_message_get_reply_to(message));
      /* Borrowed from the message, like the subject and the address lists, so all printing comes
         before the message is released. */
      GMimeObject *body = g_mime_message_get_mime_part(message);
      if (body != NULL) print_part(body, 0);
      g_object_unref(message);
    }
    g_object_unref(parser);
    g_object_unref(stream);
    printf("END\n");
  }
  fflush(stdout);
  return 0;
}
