// The shell's item dialogs (IFileOpenDialog, IFileSaveDialog, created as
// CLSID_FileOpenDialog and CLSID_FileSaveDialog) and the shell items they
// answer with. Part of shobjidl.h on Windows; here the comdlg library
// implements them over the same dialog as GetOpenFileNameW, answered by the
// answer script's "open", "save" and (with FOS_PICKFOLDERS) "folder" rules.
#pragma once

#include "platform/com/objidl.h"
#include "platform/com/oleidl.h"
#include "platform/com/propidl.h"
#include "platform/com/unknwn.h"
#include "platform/user/winuser.h"

// Declares the binary contract between a program and the item dialogs. A program sets options,
// file types and folder through IFileDialog, may add controls through IFileDialogCustomize,
// registers for events with Advise, and then calls Show. The choice comes back as an IShellItem,
// or from the open dialog also as an IShellItemArray. Interface identifiers, enum values and the
// order of methods are all part of the contract: a method moved or inserted shifts the vtable
// slots after it and makes existing callers reach the wrong function.
typedef ULONG SFGAOF;
// Single bits, to be combined and tested with a mask: a folder on disk carries SFGAO_FOLDER and
// SFGAO_FILESYSTEM, together 0x60000000.
#define SFGAO_FILESYSANCESTOR 0x10000000L
#define SFGAO_FOLDER 0x20000000L
#define SFGAO_FILESYSTEM 0x40000000L

// The underlying type is int, and values such as 0x80058000 do not fit a positive int, hence the
// casts; as numbers they are negative, so compare them for equality and not by size.
typedef enum _SIGDN : int {
  SIGDN_NORMALDISPLAY = 0,
  SIGDN_PARENTRELATIVEPARSING = static_cast<int>(0x80018001),
  SIGDN_DESKTOPABSOLUTEPARSING = static_cast<int>(0x80028000),
  SIGDN_PARENTRELATIVEEDITING = static_cast<int>(0x80031001),
  SIGDN_DESKTOPABSOLUTEEDITING = static_cast<int>(0x8004c000),
  // The form that can be handed to file functions. Asking for it can fail, since a shell item need
  // not have a file system path, so the result must be checked before the string is used.
  SIGDN_FILESYSPATH = static_cast<int>(0x80058000),
  SIGDN_URL = static_cast<int>(0x80068000),
  SIGDN_PARENTRELATIVEFORADDRESSBAR = static_cast<int>(0x8007c001),
  SIGDN_PARENTRELATIVE = static_cast<int>(0x80080001),
} SIGDN;

// DWORD underneath, so SICHINT_ALLFIELDS with its top bit set fits without the casts SIGDN needs.
typedef enum _SICHINTF : DWORD {
  SICHINT_DISPLAY = 0,
  SICHINT_ALLFIELDS = 0x80000000,
  SICHINT_CANONICAL = 0x10000000
} SICHINTF;
// How an array merges its items' attributes: AND keeps the bits that all items have, OR those that
// at least one has. For a file with 0x40000000 and a folder with 0x60000000, AND gives 0x40000000
// and OR gives 0x60000000.
typedef enum SIATTRIBFLAGS { SIATTRIBFLAGS_AND = 1, SIATTRIBFLAGS_OR = 2, SIATTRIBFLAGS_APPCOMPAT = 3 } SIATTRIBFLAGS;

// One entry of the file type list: the text shown to the user and the patterns it stands for, with
// several patterns separated by semicolons, as in "*.jpg;*.png".
typedef struct _COMDLG_FILTERSPEC {
  LPCWSTR pszName;
  LPCWSTR pszSpec;
} COMDLG_FILTERSPEC;

// Many bits equal their OFN_ namesakes, such as FOS_FILEMUSTEXIST and OFN_FILEMUSTEXIST at 0x1000,
// but not all positions agree: 0x20 is FOS_PICKFOLDERS here and OFN_ENABLEHOOK there, and 0x40 is
// FOS_FORCEFILESYSTEM here and OFN_ENABLETEMPLATE there. Options must therefore be translated
// between the two sets, not copied whole.
enum _FILEOPENDIALOGOPTIONS : DWORD {
  FOS_OVERWRITEPROMPT = 0x2,
  FOS_STRICTFILETYPES = 0x4,
  FOS_NOCHANGEDIR = 0x8,
  FOS_PICKFOLDERS = 0x20,
  FOS_FORCEFILESYSTEM = 0x40,
  FOS_ALLNONSTORAGEITEMS = 0x80,
  FOS_NOVALIDATE = 0x100,
  FOS_ALLOWMULTISELECT = 0x200,
  FOS_PATHMUSTEXIST = 0x800,
  FOS_FILEMUSTEXIST = 0x1000,
  FOS_CREATEPROMPT = 0x2000,
  FOS_SHAREAWARE = 0x4000,
  FOS_NOREADONLYRETURN = 0x8000,
  FOS_NOTESTFILECREATE = 0x10000,
  FOS_HIDEMRUPLACES = 0x20000,
  FOS_HIDEPINNEDPLACES = 0x40000,
  FOS_NODEREFERENCELINKS = 0x100000,
  FOS_DONTADDTORECENT = 0x2000000,
  FOS_FORCESHOWHIDDEN = 0x10000000,
  FOS_DEFAULTNOMINIMODE = 0x20000000,
  FOS_FORCEPREVIEWPANEON = 0x40000000,
};
// A plain DWORD, because combining enumerators with | gives an integer that C++ does not convert
// back to the enum without a cast.
typedef DWORD FILEOPENDIALOGOPTIONS;
typedef enum FDAP { FDAP_BOTTOM = 0, FDAP_TOP = 1 } FDAP;

// Declared by name only: the interfaces below use these types just through pointers, which need no
// full definition.
struct IPropertyStore;
struct IPropertyDescriptionList;
struct IPropertyChangeArray;
struct IFileOperationProgressSink;
struct IEnumShellItems;
struct IShellItemFilter;

DECLARE_INTERFACE_IID_(IShellItem, IUnknown, "43826D1E-E718-42EE-BC55-A1E261C37BFE") {
  STDMETHOD(BindToHandler)(IBindCtx * pbc, REFGUID bhid, REFIID riid, void** ppv) PURE;
  STDMETHOD(GetParent)(IShellItem * *ppsi) PURE;
  // The callee allocates the string and the caller frees it with CoTaskMemFree, as
  // RemoveDestination in JumpLists.cpp does.
  STDMETHOD(GetDisplayName)(SIGDN sigdnName, LPWSTR * ppszName) PURE;
  STDMETHOD(GetAttributes)(SFGAOF sfgaoMask, SFGAOF * psfgaoAttribs) PURE;
  STDMETHOD(Compare)(IShellItem * psi, SICHINTF hint, int* piOrder) PURE;
};

DECLARE_INTERFACE_IID_(IShellItemArray, IUnknown, "B63EA76D-1F85-456F-A19C-48159EFA858B") {
  STDMETHOD(BindToHandler)(IBindCtx * pbc, REFGUID bhid, REFIID riid, void** ppvOut) PURE;
  STDMETHOD(GetPropertyStore)(DWORD flags, REFIID riid, void** ppv) PURE;
  STDMETHOD(GetPropertyDescriptionList)(const PROPERTYKEY* keyType, REFIID riid, void** ppv) PURE;
  STDMETHOD(GetAttributes)(SIATTRIBFLAGS AttribFlags, SFGAOF sfgaoMask, SFGAOF * psfgaoAttribs) PURE;
  STDMETHOD(GetCount)(DWORD * pdwNumItems) PURE;
  // Indexes start at zero, so the last item is at GetCount's answer minus one; the returned item
  // carries a reference the caller must release.
  STDMETHOD(GetItemAt)(DWORD dwIndex, IShellItem * *ppsi) PURE;
  STDMETHOD(EnumItems)(IEnumShellItems * *ppenumShellItems) PURE;
};

// Needed ahead of its definition because the two interfaces refer to each other: the events
// receive an IFileDialog, and IFileDialog::Advise takes the events.
struct IFileDialog;

// The handler writes its answer through pResponse; the zero value leaves the decision to the
// dialog's default handling.
typedef enum FDE_SHAREVIOLATION_RESPONSE {
  FDESVR_DEFAULT = 0,
  FDESVR_ACCEPT = 1,
  FDESVR_REFUSE = 2
} FDE_SHAREVIOLATION_RESPONSE;
typedef enum FDE_OVERWRITE_RESPONSE { FDEOR_DEFAULT = 0, FDEOR_ACCEPT = 1, FDEOR_REFUSE = 2 } FDE_OVERWRITE_RESPONSE;

// What a program hears from a shown item dialog. OnFileOk answering S_FALSE
// keeps the dialog open (refuses the choice).
DECLARE_INTERFACE_IID_(IFileDialogEvents, IUnknown, "973510DB-7D7F-452B-8975-74A85828D354") {
  STDMETHOD(OnFileOk)(IFileDialog * pfd) PURE;
  STDMETHOD(OnFolderChanging)(IFileDialog * pfd, IShellItem * psiFolder) PURE;
  STDMETHOD(OnFolderChange)(IFileDialog * pfd) PURE;
  STDMETHOD(OnSelectionChange)(IFileDialog * pfd) PURE;
  STDMETHOD(OnShareViolation)(IFileDialog * pfd, IShellItem * psi, FDE_SHAREVIOLATION_RESPONSE * pResponse) PURE;
  STDMETHOD(OnTypeChange)(IFileDialog * pfd) PURE;
  STDMETHOD(OnOverwrite)(IFileDialog * pfd, IShellItem * psi, FDE_OVERWRITE_RESPONSE * pResponse) PURE;
};

// A custom control's state: enabled and visible are separate bits.
typedef enum CDCONTROLSTATEF : DWORD {
  CDCS_INACTIVE = 0,
  CDCS_ENABLED = 1,
  CDCS_VISIBLE = 2,
  // Both bits together, 1 | 2 = 3. To disable a control yet keep it on show, set CDCS_VISIBLE
  // alone.
  CDCS_ENABLEDVISIBLE = 3,
} CDCONTROLSTATEF;

// The controls a program adds to an item dialog before showing it: each has
// the program's id; combo boxes, radio-button lists and menus hold items
// with ids of their own; a visual group gathers the controls added between
// StartVisualGroup and EndVisualGroup under a label.
DECLARE_INTERFACE_IID_(IFileDialogCustomize, IUnknown, "E6FDD21A-163F-4975-9C8C-A69F1BA37034") {
  STDMETHOD(EnableOpenDropDown)(DWORD dwIDCtl) PURE;
  STDMETHOD(AddMenu)(DWORD dwIDCtl, LPCWSTR pszLabel) PURE;
  STDMETHOD(AddPushButton)(DWORD dwIDCtl, LPCWSTR pszLabel) PURE;
  STDMETHOD(AddComboBox)(DWORD dwIDCtl) PURE;
  STDMETHOD(AddRadioButtonList)(DWORD dwIDCtl) PURE;
  STDMETHOD(AddCheckButton)(DWORD dwIDCtl, LPCWSTR pszLabel, BOOL bChecked) PURE;
  STDMETHOD(AddEditBox)(DWORD dwIDCtl, LPCWSTR pszText) PURE;
  STDMETHOD(AddSeparator)(DWORD dwIDCtl) PURE;
  STDMETHOD(AddText)(DWORD dwIDCtl, LPCWSTR pszText) PURE;
  STDMETHOD(SetControlLabel)(DWORD dwIDCtl, LPCWSTR pszLabel) PURE;
  STDMETHOD(GetControlState)(DWORD dwIDCtl, CDCONTROLSTATEF * pdwState) PURE;
  STDMETHOD(SetControlState)(DWORD dwIDCtl, CDCONTROLSTATEF dwState) PURE;
  STDMETHOD(GetEditBoxText)(DWORD dwIDCtl, WCHAR * *ppszText) PURE;
  STDMETHOD(SetEditBoxText)(DWORD dwIDCtl, LPCWSTR pszText) PURE;
  STDMETHOD(GetCheckButtonState)(DWORD dwIDCtl, BOOL * pbChecked) PURE;
  STDMETHOD(SetCheckButtonState)(DWORD dwIDCtl, BOOL bChecked) PURE;
  // Item calls take the control's id as well as the item's, so an item is identified by the pair
  // and not by its own id alone.
  STDMETHOD(AddControlItem)(DWORD dwIDCtl, DWORD dwIDItem, LPCWSTR pszLabel) PURE;
  STDMETHOD(RemoveControlItem)(DWORD dwIDCtl, DWORD dwIDItem) PURE;
  STDMETHOD(RemoveAllControlItems)(DWORD dwIDCtl) PURE;
  STDMETHOD(GetControlItemState)(DWORD dwIDCtl, DWORD dwIDItem, CDCONTROLSTATEF * pdwState) PURE;
  STDMETHOD(SetControlItemState)(DWORD dwIDCtl, DWORD dwIDItem, CDCONTROLSTATEF dwState) PURE;
  STDMETHOD(GetSelectedControlItem)(DWORD dwIDCtl, DWORD * pdwIDItem) PURE;
  STDMETHOD(SetSelectedControlItem)(DWORD dwIDCtl, DWORD dwIDItem) PURE;
  STDMETHOD(StartVisualGroup)(DWORD dwIDCtl, LPCWSTR pszLabel) PURE;
  // Takes no id: it closes the group opened by the preceding StartVisualGroup, so the two calls
  // must be paired around the controls they gather.
  STDMETHOD(EndVisualGroup)() PURE;
  STDMETHOD(MakeProminent)(DWORD dwIDCtl) PURE;
  STDMETHOD(SetControlItemText)(DWORD dwIDCtl, DWORD dwIDItem, LPCWSTR pszLabel) PURE;
};

// What a program hears from its custom controls (given to Advise with the
// dialog's events).
DECLARE_INTERFACE_IID_(IFileDialogControlEvents, IUnknown, "36116642-D713-4B97-9B83-7484A9D00433") {
  // The control's id comes before the item's. Both are DWORDs, so swapping them compiles without
  // complaint.
  STDMETHOD(OnItemSelected)(IFileDialogCustomize * pfdc, DWORD dwIDCtl, DWORD dwIDItem) PURE;
  STDMETHOD(OnButtonClicked)(IFileDialogCustomize * pfdc, DWORD dwIDCtl) PURE;
  STDMETHOD(OnCheckButtonToggled)(IFileDialogCustomize * pfdc, DWORD dwIDCtl, BOOL bChecked) PURE;
  STDMETHOD(OnControlActivating)(IFileDialogCustomize * pfdc, DWORD dwIDCtl) PURE;
};


DECLARE_INTERFACE_IID_(IModalWindow, IUnknown, "B4DB1657-70D7-485E-8E3E-6FCB5A5C1802") {
  STDMETHOD(Show)(HWND hwndOwner) PURE;
};

// Derives from IModalWindow, so Show holds vtable slot 3, after IUnknown's three, and SetFileTypes
// follows at 4.
DECLARE_INTERFACE_IID_(IFileDialog, IModalWindow, "42F85136-DB7E-439C-85F1-E4075D135FC8") {
  STDMETHOD(SetFileTypes)(UINT cFileTypes, const COMDLG_FILTERSPEC* rgFilterSpec) PURE;
  // Counts from one, not zero: the first entry given to SetFileTypes is 1.
  STDMETHOD(SetFileTypeIndex)(UINT iFileType) PURE;
  STDMETHOD(GetFileTypeIndex)(UINT * piFileType) PURE;
  // Keep the cookie: Unadvise identifies the registration by it and not by the interface pointer.
  STDMETHOD(Advise)(IFileDialogEvents * pfde, DWORD * pdwCookie) PURE;
  STDMETHOD(Unadvise)(DWORD dwCookie) PURE;
  // Replaces the whole set, so to add an option, read the current ones with GetOptions, combine
  // them and set the result.
  STDMETHOD(SetOptions)(FILEOPENDIALOGOPTIONS fos) PURE;
  STDMETHOD(GetOptions)(FILEOPENDIALOGOPTIONS * pfos) PURE;
  // A fallback for when the dialog has no remembered folder, whereas SetFolder chooses the folder
  // regardless of what was remembered.
  STDMETHOD(SetDefaultFolder)(IShellItem * psi) PURE;
  STDMETHOD(SetFolder)(IShellItem * psi) PURE;
  STDMETHOD(GetFolder)(IShellItem * *ppsi) PURE;
  STDMETHOD(GetCurrentSelection)(IShellItem * *ppsi) PURE;
  STDMETHOD(SetFileName)(LPCWSTR pszName) PURE;
  STDMETHOD(GetFileName)(LPWSTR * pszName) PURE;
  STDMETHOD(SetTitle)(LPCWSTR pszTitle) PURE;
  STDMETHOD(SetOkButtonLabel)(LPCWSTR pszText) PURE;
  STDMETHOD(SetFileNameLabel)(LPCWSTR pszLabel) PURE;
  // Yields a single item; with FOS_ALLOWMULTISELECT the choice is read through
  // IFileOpenDialog::GetResults.
  STDMETHOD(GetResult)(IShellItem * *ppsi) PURE;
  STDMETHOD(AddPlace)(IShellItem * psi, FDAP fdap) PURE;
  STDMETHOD(SetDefaultExtension)(LPCWSTR pszDefaultExtension) PURE;
  // Meant to be called from an event handler while the dialog is shown; hr becomes the result of
  // Show.
  STDMETHOD(Close)(HRESULT hr) PURE;
  STDMETHOD(SetClientGuid)(REFGUID guid) PURE;
  STDMETHOD(ClearClientData)() PURE;
  STDMETHOD(SetFilter)(IShellItemFilter * pFilter) PURE;
};

DECLARE_INTERFACE_IID_(IFileOpenDialog, IFileDialog, "D57C7288-D4AD-4768-BE02-9D969532D960") {
  STDMETHOD(GetResults)(IShellItemArray * *ppenum) PURE;
  STDMETHOD(GetSelectedItems)(IShellItemArray * *ppsai) PURE;
};

// IFileDialog's 23 methods fill slots 4 to 26, so slot 27 is SetSaveAsItem here but GetResults in
// IFileOpenDialog. Move between the interfaces with QueryInterface, not a pointer cast.
DECLARE_INTERFACE_IID_(IFileSaveDialog, IFileDialog, "84BCCD23-5FDE-4CDB-AEA4-AF64B83D78AB") {
  STDMETHOD(SetSaveAsItem)(IShellItem * psi) PURE;
  STDMETHOD(SetProperties)(IPropertyStore * pStore) PURE;
  STDMETHOD(SetCollectedProperties)(IPropertyDescriptionList * pList, BOOL fAppendDefault) PURE;
  STDMETHOD(GetProperties)(IPropertyStore * *ppStore) PURE;
  STDMETHOD(ApplyProperties)
  (IShellItem * psi, IPropertyStore * pStore, HWND hwnd, IFileOperationProgressSink * pSink) PURE;
};

// Class identifiers for creating the dialogs, distinct from the interface identifiers above, which
// say how to talk to them.
DEFINE_GUID(CLSID_FileOpenDialog, 0xDC1C5A9C, 0xE88A, 0x4DDE, 0xA5, 0xA1, 0x60, 0xF8, 0x2A, 0x20, 0xAE, 0xF7);
DEFINE_GUID(CLSID_FileSaveDialog, 0xC0B4E2F3, 0xBA21, 0x4773, 0x8D, 0xBA, 0x33, 0x5E, 0xC9, 0x46, 0xEB, 0x8B);

// A shell item for a file system path (Windows or POSIX form).
HRESULT SHCreateItemFromParsingName(PCWSTR pszPath, IBindCtx* pbc, REFIID riid, void** ppv);
