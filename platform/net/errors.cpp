/*
 * Fixes the kind of each exception as it is built; a reply error also stores the reply beside its
 * message.
 */
#include "platform/net/errors.h"

#include <utility>

namespace parvane::net {

ENetError::ENetError(NetErrorKind kind, std::string message)
    : classlib::Exception(std::move(message)), kind_(kind) {}

EReplyError::EReplyError(std::string message, Reply reply)
    : ENetError(NetErrorKind::UnexpectedReply, std::move(message)), reply_(std::move(reply)) {}

}  // namespace parvane::net
