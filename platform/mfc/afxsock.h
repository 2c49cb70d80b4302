// The framework's sockets over BSD sockets, IPv4 and IPv6. A CAsyncSocket
// never blocks: readiness is told through its virtual OnReceive, OnSend,
// OnAccept, OnConnect and OnClose, delivered by a hidden window's messages
// on the thread that made the socket. A CSocket waits for its operations,
// going on with that thread's messages meanwhile. A socket belongs to the
// thread that made it; Detach and Attach hand it to another.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/mfc/afxwin.h"

// ---------------------------------------------------------------------------
// The Winsock names the framework's sockets use.

#ifndef INVALID_SOCKET
typedef UINT_PTR SOCKET;
#define INVALID_SOCKET (static_cast<SOCKET>(~0))
#define SOCKET_ERROR (-1)
typedef struct sockaddr SOCKADDR, *PSOCKADDR, *LPSOCKADDR;
typedef struct sockaddr_in SOCKADDR_IN, *PSOCKADDR_IN, *LPSOCKADDR_IN;
typedef struct sockaddr_in6 SOCKADDR_IN6, *PSOCKADDR_IN6, *LPSOCKADDR_IN6;
typedef struct sockaddr_storage SOCKADDR_STORAGE, *PSOCKADDR_STORAGE;

#define FD_READ 0x01
#define FD_WRITE 0x02
#define FD_OOB 0x04
#define FD_ACCEPT 0x08
#define FD_CONNECT 0x10
#define FD_CLOSE 0x20
#define WSAMAKESELECTREPLY(event, error) MAKELONG(event, error)
#define WSAGETSELECTEVENT(lParam) LOWORD(lParam)
#define WSAGETSELECTERROR(lParam) HIWORD(lParam)

#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAEALREADY 10037
#define WSAENOTSOCK 10038
#define WSAEMSGSIZE 10040
#define WSAEPROTONOSUPPORT 10043
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAEHOSTUNREACH 10065
#define WSAHOST_NOT_FOUND 11001

typedef struct WSAData {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[257];
  char szSystemStatus[129];
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
} WSADATA, *LPWSADATA;

int WSAGetLastError();
void WSASetLastError(int iError);
#endif

// The hidden window's messages.
#define WM_SOCKET_NOTIFY 0x0373
#define WM_SOCKET_DEAD 0x0374

BOOL AFXAPI AfxSocketInit(WSADATA* lpwsaData = nullptr);

class CAsyncSocket : public CObject {
  DECLARE_DYNAMIC(CAsyncSocket)
 public:
  enum { receives = 0, sends = 1, both = 2 };
  static constexpr long kAllEvents = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE;

  CAsyncSocket() = default;
  ~CAsyncSocket() override;

  // Makes and binds the socket (to any address when lpszSocketAddress is
  // null; an address with ':' is IPv6) and selects lEvent.
  BOOL Create(UINT nSocketPort = 0, int nSocketType = SOCK_STREAM, long lEvent = kAllEvents,
              LPCTSTR lpszSocketAddress = nullptr);
  // Makes the socket alone (PF_INET or PF_INET6) and selects lEvent.
  BOOL Socket(int nSocketType = SOCK_STREAM, long lEvent = kAllEvents, int nProtocolType = 0,
              int nAddressFormat = PF_INET);
  BOOL Attach(SOCKET hSocket, long lEvent = kAllEvents);
  SOCKET Detach();
  static CAsyncSocket* PASCAL FromHandle(SOCKET hSocket);
  operator SOCKET() const { return m_hSocket; }

  BOOL Bind(UINT nSocketPort, LPCTSTR lpszSocketAddress = nullptr);
  BOOL Bind(const SOCKADDR* lpSockAddr, int nSockAddrLen);
  BOOL Listen(int nConnectionBacklog = 5);
  virtual BOOL Accept(CAsyncSocket& rConnectedSocket, SOCKADDR* lpSockAddr = nullptr, int* lpSockAddrLen = nullptr);
  // FALSE with WSAEWOULDBLOCK while connecting: OnConnect tells the end.
  BOOL Connect(LPCTSTR lpszHostAddress, UINT nHostPort);
  BOOL Connect(const SOCKADDR* lpSockAddr, int nSockAddrLen);
  virtual int Receive(void* lpBuf, int nBufLen, int nFlags = 0);
  virtual int Send(const void* lpBuf, int nBufLen, int nFlags = 0);
  int SendTo(const void* lpBuf, int nBufLen, UINT nHostPort, LPCTSTR lpszHostAddress = nullptr, int nFlags = 0);
  int ReceiveFrom(void* lpBuf, int nBufLen, CString& rSocketAddress, UINT& rSocketPort, int nFlags = 0);
  virtual void Close();
  BOOL ShutDown(int nHow = sends);

  BOOL GetPeerName(CString& rPeerAddress, UINT& rPeerPort);
  BOOL GetSockName(CString& rSocketAddress, UINT& rSocketPort);
  BOOL SetSockOpt(int nOptionName, const void* lpOptionValue, int nOptionLen, int nLevel = SOL_SOCKET);
  BOOL GetSockOpt(int nOptionName, void* lpOptionValue, int* lpOptionLen, int nLevel = SOL_SOCKET);
  BOOL AsyncSelect(long lEvent = kAllEvents);
  static int PASCAL GetLastError() { return WSAGetLastError(); }

  SOCKET m_hSocket = INVALID_SOCKET;

 protected:
  virtual void OnReceive(int nErrorCode);
  virtual void OnSend(int nErrorCode);
  virtual void OnOutOfBandData(int nErrorCode);
  virtual void OnAccept(int nErrorCode);
  virtual void OnConnect(int nErrorCode);
  virtual void OnClose(int nErrorCode);

  // What the hidden window does with a notification for this socket.
  virtual void DispatchNotification(UINT nEvent, int nErrorCode);
  int Family() const;
  long m_lEvent = 0;
  friend struct AfxSocketWindow;
};

class CSocket : public CAsyncSocket {
  DECLARE_DYNAMIC(CSocket)
 public:
  CSocket() = default;
  ~CSocket() override;

  BOOL Create(UINT nSocketPort = 0, int nSocketType = SOCK_STREAM, LPCTSTR lpszSocketAddress = nullptr);
  BOOL Accept(CAsyncSocket& rConnectedSocket, SOCKADDR* lpSockAddr = nullptr, int* lpSockAddrLen = nullptr) override;
  BOOL Connect(LPCTSTR lpszHostAddress, UINT nHostPort);
  BOOL Connect(const SOCKADDR* lpSockAddr, int nSockAddrLen);
  // Waits until some data came (or the peer closed: 0).
  int Receive(void* lpBuf, int nBufLen, int nFlags = 0) override;
  // Waits until every byte was taken.
  int Send(const void* lpBuf, int nBufLen, int nFlags = 0) override;
  void Close() override;

  BOOL IsBlocking() const { return m_nBlockingEvent != 0; }
  void CancelBlockingCall();
  // Called for each message that arrives while the socket waits.
  virtual BOOL OnMessagePending();

 protected:
  void DispatchNotification(UINT nEvent, int nErrorCode) override;
  // Runs the thread's messages until the event comes; FALSE when the wait
  // was cancelled or the program is quitting.
  BOOL PumpMessages(UINT nEvent);
  UINT m_nBlockingEvent = 0;
  BOOL m_bEventCame = FALSE;
  BOOL m_bCancelled = FALSE;
  int m_nEventError = 0;
};
