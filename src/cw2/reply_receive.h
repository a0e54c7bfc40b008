#pragma once
// Receiving the reply of a directed exchange, shared by CW2Transaction and CW2Command.
#include <cstddef>
#include <cstdint>

#include "cw2/client_socket.h"

namespace cw {

// The first datagram on the socket is the reply, whoever sent it: a service bound to the
// wildcard address may answer from another of its addresses, or with another scope id, than the
// one asked. (A sender address is easily forged; the fresh socket's random port is the guard.)
// The sender goes to receiveAddress and `receiveTime` gets the arrival time (the system's
// time-stamp when software time-stamps are on). 10060 when nothing came in time; 10040 when the
// datagram did not fit (the bytes that fit are kept).
uint32_t ReceiveDatagram(CClientSocket& s, uint8_t* buffer, size_t capacity, size_t& received,
                         uint64_t& receiveTime);

// The bytes of a stream until the peer closes it (see AssembleStream): into the buffer, or with
// the socket's sink set, through the sink chunk by chunk. Each chunk waits at most the socket's
// receive time-out, and the whole reply at most the socket's stream deadline (four receive
// time-outs unless set). `receiveTime` is taken at the first chunk.
uint32_t ReceiveStream(CClientSocket& s, uint8_t* buffer, size_t capacity, size_t& received,
                       uint64_t& receiveTime);

}  // namespace cw
