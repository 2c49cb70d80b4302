// The shell's link object: shell link files (.lnk) read through IPersistFile
// and answered through IShellLinkW, created as CLSID_ShellLink.
//
// On this platform the object also takes a symbolic link of the file system
// as a link whose target is the link's destination.
#pragma once

#include "platform/com/objidl.h"
#include "platform/fs/fileapi.h"

DEFINE_GUID(CLSID_ShellLink, 0x00021401, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

// IShellLinkW::Resolve flags.
#define SLR_NO_UI 0x0001
#define SLR_ANY_MATCH 0x0002
#define SLR_UPDATE 0x0004
#define SLR_NOUPDATE 0x0008
#define SLR_NOSEARCH 0x0010
#define SLR_NOTRACK 0x0020
#define SLR_NOLINKINFO 0x0040
#define SLR_INVOKE_MSI 0x0080

// IShellLinkW::GetPath flags.
#define SLGP_SHORTPATH 0x0001
#define SLGP_UNCPRIORITY 0x0002
#define SLGP_RAWPATH 0x0004
#define SLGP_RELATIVEPRIORITY 0x0008

// Item identifier lists: a run of items, each its size in bytes (the size
// field included) and its bytes, ended by a size of zero; byte-packed. This
// shell makes one item per file system path.
#pragma pack(push, 1)
typedef struct _SHITEMID {
  USHORT cb;
  BYTE abID[1];
} SHITEMID;
typedef struct _ITEMIDLIST {
  SHITEMID mkid;
} ITEMIDLIST;
#pragma pack(pop)
typedef ITEMIDLIST* PIDLIST_ABSOLUTE;
typedef const ITEMIDLIST* PCIDLIST_ABSOLUTE;
typedef ITEMIDLIST* PIDLIST_RELATIVE;
typedef const ITEMIDLIST* PCUIDLIST_RELATIVE;
typedef const ITEMIDLIST* PCUITEMID_CHILD;
typedef ULONG SFGAOF;

// A name handed back by a shell folder.
#define STRRET_WSTR 0x0000
#define STRRET_OFFSET 0x0001
#define STRRET_CSTR 0x0002
typedef struct _STRRET {
  UINT uType;
  union {
    LPWSTR pOleStr;
    UINT uOffset;
    char cStr[260];
  };
} STRRET;

// The item list of an existing file or folder (a full path); free it with
// ILFree. A path that does not exist: HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
// a name that is not a path (a shell namespace name): E_INVALIDARG. No
// attributes are answered (*psfgaoOut is 0).
HRESULT SHParseDisplayName(PCWSTR pszName, struct IBindCtx* pbc, PIDLIST_ABSOLUTE* ppidl, SFGAOF sfgaoIn,
                           SFGAOF* psfgaoOut);
// The item list of a path whether or not the file is there (nothing is read
// from the disk); free it with ILFree. nullptr for a name that is not a path.
PIDLIST_ABSOLUTE SHSimpleIDListFromPath(PCWSTR pszPath);
// The path of a file system item into a buffer of MAX_PATH characters;
// FALSE (and an empty string) for a list that is not one.
BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR pszPath);
void ILFree(PIDLIST_RELATIVE pidl);
typedef PCUITEMID_CHILD* PCUITEMID_CHILD_ARRAY;

#define OFASI_EDIT 0x0001
#define OFASI_OPENDESKTOP 0x0002
// Opens the desktop's file manager on a folder with items selected: the
// children `apidl` of `pidlFolder`, or with no children `pidlFolder` itself in
// its own folder. The file manager is asked over the session bus
// (org.freedesktop.FileManager1); when none answers, the folder is opened by
// the desktop's opener without a selection; without either,
// HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION). A list that is not a path, or a
// child outside the folder: E_INVALIDARG. Renaming (OFASI_EDIT) and the
// desktop (OFASI_OPENDESKTOP) are not offered here: E_NOTIMPL.
HRESULT SHOpenFolderAndSelectItems(PCIDLIST_ABSOLUTE pidlFolder, UINT cidl, PCUITEMID_CHILD_ARRAY apidl, DWORD dwFlags);
// The name in a STRRET as a CoTaskMemAlloc string; a STRRET_WSTR's own string
// is freed.
HRESULT StrRetToStrW(STRRET* pstr, PCUITEMID_CHILD pidl, LPWSTR* ppsz);

DECLARE_INTERFACE_IID_(IShellLinkW, IUnknown, "000214F9-0000-0000-C000-000000000046") {
  STDMETHOD(GetPath)(LPWSTR pszFile, int cch, WIN32_FIND_DATAW* pfd, DWORD fFlags) PURE;
  STDMETHOD(GetIDList)(PIDLIST_ABSOLUTE * ppidl) PURE;
  STDMETHOD(SetIDList)(PCIDLIST_ABSOLUTE pidl) PURE;
  STDMETHOD(GetDescription)(LPWSTR pszName, int cch) PURE;
  STDMETHOD(SetDescription)(LPCWSTR pszName) PURE;
  STDMETHOD(GetWorkingDirectory)(LPWSTR pszDir, int cch) PURE;
  STDMETHOD(SetWorkingDirectory)(LPCWSTR pszDir) PURE;
  STDMETHOD(GetArguments)(LPWSTR pszArgs, int cch) PURE;
  STDMETHOD(SetArguments)(LPCWSTR pszArgs) PURE;
  STDMETHOD(GetHotkey)(WORD * pwHotkey) PURE;
  STDMETHOD(SetHotkey)(WORD wHotkey) PURE;
  STDMETHOD(GetShowCmd)(int* piShowCmd) PURE;
  STDMETHOD(SetShowCmd)(int iShowCmd) PURE;
  STDMETHOD(GetIconLocation)(LPWSTR pszIconPath, int cch, int* piIcon) PURE;
  STDMETHOD(SetIconLocation)(LPCWSTR pszIconPath, int iIcon) PURE;
  STDMETHOD(SetRelativePath)(LPCWSTR pszPathRel, DWORD dwReserved) PURE;
  STDMETHOD(Resolve)(HWND hwnd, DWORD fFlags) PURE;
  STDMETHOD(SetPath)(LPCWSTR pszFile) PURE;

 protected:
  ~IShellLinkW() = default;
};

// The process's explicit application identity, which the taskbar groups the
// program's windows by. At most 128 characters; E_INVALIDARG otherwise. The
// getter hands out a copy in CoTaskMemAlloc memory, or E_FAIL when none was
// set.
HRESULT SetCurrentProcessExplicitAppUserModelID(PCWSTR appId);
HRESULT GetCurrentProcessExplicitAppUserModelID(PWSTR* appId);

// The default-programs registration object (CLSID_ApplicationAssociationRegistration).
typedef enum ASSOCIATIONTYPE {
  AT_FILEEXTENSION = 0,
  AT_URLPROTOCOL = 1,
  AT_STARTMENUCLIENT = 2,
  AT_MIMETYPE = 3,
} ASSOCIATIONTYPE;

typedef enum ASSOCIATIONLEVEL {
  AL_MACHINE = 0,
  AL_EFFECTIVE = 1,
  AL_USER = 2,
} ASSOCIATIONLEVEL;

DEFINE_GUID(CLSID_ApplicationAssociationRegistration, 0x591209C7, 0x767B, 0x42B2, 0x9F, 0xBA, 0x44, 0xEE, 0x46, 0x15,
            0xF2, 0xC7);

DECLARE_INTERFACE_IID_(IApplicationAssociationRegistration, IUnknown, "4E530B0A-E611-4C77-A3AC-9031D022281B") {
  STDMETHOD(QueryCurrentDefault)(LPCWSTR pszQuery, ASSOCIATIONTYPE atQueryType, ASSOCIATIONLEVEL alQueryLevel,
                                 LPWSTR * ppszAssociation) PURE;
  STDMETHOD(QueryAppIsDefault)(LPCWSTR pszQuery, ASSOCIATIONTYPE atQueryType, ASSOCIATIONLEVEL alQueryLevel,
                               LPCWSTR pszAppRegistryName, BOOL * pfDefault) PURE;
  STDMETHOD(QueryAppIsDefaultAll)(ASSOCIATIONLEVEL alQueryLevel, LPCWSTR pszAppRegistryName, BOOL * pfDefault) PURE;
  STDMETHOD(SetAppAsDefault)(LPCWSTR pszAppRegistryName, LPCWSTR pszSet, ASSOCIATIONTYPE atSetType) PURE;
  STDMETHOD(SetAppAsDefaultAll)(LPCWSTR pszAppRegistryName) PURE;
  STDMETHOD(ClearUserAssociations)() PURE;

 protected:
  ~IApplicationAssociationRegistration() = default;
};

// The shell's drag-image helper for drop targets (CLSID_DragDropHelper). The
// drags this system sees come from the desktop, which draws their image
// itself, and no source here can attach one (IDragSourceHelper is not
// offered): the helper follows the drag and shows nothing. DragEnter needs a
// window, the data and the point (else E_INVALIDARG); DragOver, DragLeave and
// Drop outside a drag it entered give E_UNEXPECTED; the data is held only
// until the drag leaves or drops.
DEFINE_GUID(CLSID_DragDropHelper, 0x4657278A, 0x411B, 0x11D2, 0x83, 0x9A, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0xD0);

DECLARE_INTERFACE_IID_(IDropTargetHelper, IUnknown, "4657278B-411B-11D2-839A-00C04FD918D0") {
  STDMETHOD(DragEnter)(HWND hwndTarget, IDataObject * pDataObject, POINT * ppt, DWORD dwEffect) PURE;
  STDMETHOD(DragLeave)() PURE;
  STDMETHOD(DragOver)(POINT * ppt, DWORD dwEffect) PURE;
  STDMETHOD(Drop)(IDataObject * pDataObject, POINT * ppt, DWORD dwEffect) PURE;
  STDMETHOD(Show)(BOOL fShow) PURE;

 protected:
  ~IDropTargetHelper() = default;
};
