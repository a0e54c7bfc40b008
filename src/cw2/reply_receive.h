#pragma once
// Receiving the reply of a directed exchange, shared by CW2Transaction and CW2Command.
#include <cstddef>
#include <cstdint>

#include "cw2/client_socket.h"

namespace cw {

// One datagram from the socket's remote address and port, waiting `timeoutMs` in all: datagrams
// from anyone else are dropped and the wait goes on for what is left. On arrival the sender goes
// to receiveAddress and `receiveTime` gets the arrival time (the system's time-stamp when software
// time-stamps are on). 10060 when nothing came from the target in time; 10040 when its datagram
// did not fit (the bytes that fit are kept).
uint32_t ReceiveDatagramFromRemote(CClientSocket& s, uint8_t* buffer, size_t capacity, size_t& received,
                                   uint32_t timeoutMs, uint64_t& receiveTime);

// The bytes of a stream until the peer closes it, the buffer is full, or the process is told to
// stop. With the socket's sink set, every chunk goes there from the start of the buffer and
// `received` counts them all. `receiveTime` is taken at the first chunk. A peer that closes
// without sending anything gives the socket's pending error, or 10054.
uint32_t ReceiveStream(CClientSocket& s, uint8_t* buffer, size_t capacity, size_t& received,
                       uint64_t& receiveTime);

}  // namespace cw
