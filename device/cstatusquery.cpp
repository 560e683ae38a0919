/*
 * Holds two constant descriptions of a status query, each pairing a command with its reply parser
 * and log lines, and picks one by a flag, so that a single query routine can serve both.
 */
#include "device/cstatusquery.h"

#include "device/protocol/cboxlink.h"

namespace {
// Filled by position, so the order must follow the struct's fields.
const CStatusQuery PlainStatusQuery{
    "K0",
    "Comando [K0] receber status",
    CBoxLink::StatusQueryTries,
    &CReplyCodec::parseStatusReply,
    "................. CVorlaneRemoteControl::getStatus() - Porta serial nao esta aberta",
    "................. CVorlaneRemoteControl::getStatus() - content error",
    "................. CVorlaneRemoteControl::getStatus() - error",
    "................. CVorlaneRemoteControl::getStatus() empty",
};

const CStatusQuery StatusAndAngleQuery{
    "KG",
    "Comando [KG] receber status e angulo",
    CBoxLink::StatusAndAngleQueryTries,
    &CReplyCodec::parseStatusAndAngleReply,
    "................. CVorlaneRemoteControl::getStatusAndCurrentAngle() - Porta serial nao esta aberta",
    "................. CVorlaneRemoteControl::getStatusAndCurrentAngle() - conteúdo errado. Veio:",
    "................. CVorlaneRemoteControl::getStatusAndCurrentAngle() - conteúdo meio errado:",
    "................. CVorlaneRemoteControl::getStatusAndCurrentAngle() conteúdo vazio",
};
} // namespace

// The reference stays valid until the program ends, as both rows are static objects.
const CStatusQuery &CStatusQuery::of(bool withAngle)
{
    return withAngle ? StatusAndAngleQuery : PlainStatusQuery;
}
