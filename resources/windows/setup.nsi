; The launcher's Windows setup program: a per-user install (no administrator rights), update in place, and an
; uninstaller. Built by scripts/make-windows-setup.sh, which passes every name and version below from
; src/app/identity.hpp:
;
;   PRODUCT_NAME VERSION VERSION_QUAD PUBLISHER IDENTIFIER PACKAGE_NAME WINDOW_CLASS DIST_DIR ICON OUTFILE
;
; Command line (besides NSIS's own /S and /D=folder, which must come last):
;   /LOG=file     append one line per step to file (UTF-16): the WebView2 check, closing the launcher, the result
; The uninstaller (uninstall.exe) takes /S and:
;   /REMOVEDATA   also delete the web profile, as the box "Supprimer aussi mes données" does
;
; Exit codes: 0 installed; 1 cancelled by the user; 2 nothing changed (the launcher stayed open, or the new files
; could not be written).

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include WinMessages.nsh

!define EXE "${PACKAGE_NAME}.exe"
!define LOADER "WebView2Loader.dll"
!define UNINSTALLER "uninstall.exe"
!define SHORTCUT "${PRODUCT_NAME}.lnk"
!define ENTRY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VarnholtLauncher"
; The runtime's client key, as Microsoft documents it for detecting an installed WebView2 runtime: a per-machine
; install writes pv under HKLM (the 32-bit view on 64-bit Windows), a per-user install under HKCU.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/"
; How long a launcher asked to close gets before the setup gives up (half-seconds).
!define CLOSE_WAIT 40

Name "${PRODUCT_NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT_NAME}"
; An update goes where the installed launcher is.
InstallDirRegKey HKCU "${ENTRY}" "InstallLocation"
BrandingText "${PRODUCT_NAME} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=1036 "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=1036 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1036 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1036 "FileDescription" "Installation de ${PRODUCT_NAME}"
VIAddVersionKey /LANG=1036 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1036 "LegalCopyright" "${PUBLISHER}"

Var LogFile
Var FolderCreated   ; 1 when the install folder was made by this setup (or an earlier one)
Var PreviousFolder  ; where the installed launcher was before this run, "" on a first install

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_UNABORTWARNING
!define MUI_COMPONENTSPAGE_SMALLDESC

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "Lancer ${PRODUCT_NAME}"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "French"

; ---------------------------------------------------------------------------------------------------------------
; Shared by the setup and the uninstaller (NSIS wants the uninstaller's functions named un.*).

!macro LOG_LINE text
  ${If} $LogFile != ""
    FileOpen $R9 $LogFile a
    ${IfNot} ${Errors}
      FileSeek $R9 0 END
      FileWriteUTF16LE $R9 "${text}$\r$\n"
      FileClose $R9
    ${EndIf}
    ClearErrors
  ${EndIf}
!macroend
!define Log "!insertmacro LOG_LINE"

!macro SHARED_FUNCTIONS un
  ; $0 = 1 when every program file in $INSTDIR may be replaced or deleted now. A running program's image cannot
  ; be opened for writing, so a launcher still open (or still ending) answers 0.
  Function ${un}ProgramFilesFree
    StrCpy $0 1
    ${ForEach} $1 0 1 + 1
      ${If} $1 == 0
        StrCpy $2 "$INSTDIR\${EXE}"
      ${Else}
        StrCpy $2 "$INSTDIR\${LOADER}"
      ${EndIf}
      ${If} ${FileExists} $2
        ClearErrors
        FileOpen $3 $2 a
        ${If} ${Errors}
          StrCpy $0 0
        ${Else}
          FileClose $3
        ${EndIf}
      ${EndIf}
    ${Next}
    ClearErrors
  FunctionEnd

  ; Asks every open launcher window to close (the launcher ends when its window closes), then waits until the
  ; program files are free. Gives up, returning $0 = 0, when the launcher stays open and the user (or silent
  ; mode) does not want to wait longer. Nothing has been touched at that point.
  Function ${un}CloseLauncher
    Call ${un}ProgramFilesFree
    ${If} $0 == 1
      Return
    ${EndIf}
    FindWindow $1 "${WINDOW_CLASS}"
    ${If} $1 <> 0
      MessageBox MB_OKCANCEL|MB_ICONINFORMATION "${PRODUCT_NAME} est ouvert. Il va être fermé pour continuer." \
        /SD IDOK IDOK close_it
      StrCpy $0 0
      Return
      close_it:
      ${Log} "launcher: asked to close"
      DetailPrint "Fermeture de ${PRODUCT_NAME}..."
      ${Do}
        SendMessage $1 ${WM_CLOSE} 0 0 /TIMEOUT=2000
        FindWindow $1 "${WINDOW_CLASS}" "" "" $1
      ${LoopUntil} $1 = 0
    ${EndIf}
    DetailPrint "En attente de la fermeture de ${PRODUCT_NAME}..."
    StrCpy $4 0
    ${Do}
      Call ${un}ProgramFilesFree
      ${If} $0 == 1
        ${Break}
      ${EndIf}
      IntOp $4 $4 + 1
      ${If} $4 >= ${CLOSE_WAIT}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
          "${PRODUCT_NAME} est toujours ouvert.$\r$\nFermez-le, puis cliquez sur Réessayer." \
          /SD IDCANCEL IDRETRY wait_again
        ${Log} "launcher: still running, nothing changed"
        StrCpy $0 0
        Return
        wait_again:
        StrCpy $4 0
      ${EndIf}
      Sleep 500
    ${Loop}
    ${Log} "launcher: closed"
  FunctionEnd

  ; Deletes the program files, the shortcuts and the install folder when this setup made it, in $INSTDIR.
  ; Never a folder the setup did not create, and never anything but its own files.
  Function ${un}RemoveProgramFiles
    Delete "$INSTDIR\${EXE}"
    Delete "$INSTDIR\${LOADER}"
    Delete "$INSTDIR\${UNINSTALLER}"
    Delete "$INSTDIR\${EXE}.old"
    Delete "$INSTDIR\${LOADER}.old"
    Delete "$INSTDIR\${UNINSTALLER}.old"
    ${If} $FolderCreated == 1
      RMDir "$INSTDIR"   ; only when empty
    ${EndIf}
  FunctionEnd
!macroend
!insertmacro SHARED_FUNCTIONS ""
!insertmacro SHARED_FUNCTIONS "un."

; Moves name.new over name for the three program files, keeping each old copy (name.old) until all three are in;
; when one fails, puts the old copies back. $0 = 1 on success.
!macro SWAP_IN name
  ${If} $0 == 1
    Delete "$INSTDIR\${name}.old"
    ${If} ${FileExists} "$INSTDIR\${name}"
      ClearErrors
      Rename "$INSTDIR\${name}" "$INSTDIR\${name}.old"
      ${If} ${Errors}
        StrCpy $0 0
      ${EndIf}
    ${EndIf}
    ${If} $0 == 1
      ClearErrors
      Rename "$INSTDIR\${name}.new" "$INSTDIR\${name}"
      ${If} ${Errors}
        StrCpy $0 0
      ${EndIf}
    ${EndIf}
  ${EndIf}
!macroend
!macro SWAP_BACK name
  ${If} ${FileExists} "$INSTDIR\${name}.old"
    Delete "$INSTDIR\${name}"
    Rename "$INSTDIR\${name}.old" "$INSTDIR\${name}"
  ${EndIf}
  Delete "$INSTDIR\${name}.new"
!macroend

; ---------------------------------------------------------------------------------------------------------------
; The setup


Section "${PRODUCT_NAME}" SEC_PROGRAM
  SectionIn RO
  ${Log} "folder: $INSTDIR"

  ; Whose folder is it? Made now, or made by an earlier setup of ours at the same place: ours to remove later.
  StrCpy $FolderCreated 0
  ${IfNot} ${FileExists} "$INSTDIR\*.*"
    StrCpy $FolderCreated 1
  ${ElseIf} $PreviousFolder == $INSTDIR
    ReadRegDWORD $FolderCreated HKCU "${ENTRY}" "InstallFolderCreated"
    ClearErrors
  ${EndIf}

  ; A launcher running from the folder keeps its files locked: it must end before anything is replaced.
  Call CloseLauncher
  ${If} $0 == 0
    DetailPrint "${PRODUCT_NAME} est resté ouvert : rien n'a été modifié."
    SetErrorLevel 2
    Abort "${PRODUCT_NAME} est resté ouvert : rien n'a été modifié."
  ${EndIf}

  ; The new files go in beside the old ones first, so a failure to write them leaves the installed launcher whole.
  SetOutPath "$INSTDIR"
  SetOverwrite on
  File "/oname=${EXE}.new" "${DIST_DIR}\${EXE}"
  File "/oname=${LOADER}.new" "${DIST_DIR}\${LOADER}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}.new"
  StrCpy $0 1
  ${IfNot} ${FileExists} "$INSTDIR\${EXE}.new"
  ${OrIfNot} ${FileExists} "$INSTDIR\${LOADER}.new"
  ${OrIfNot} ${FileExists} "$INSTDIR\${UNINSTALLER}.new"
    StrCpy $0 0
  ${EndIf}
  !insertmacro SWAP_IN "${EXE}"
  !insertmacro SWAP_IN "${LOADER}"
  !insertmacro SWAP_IN "${UNINSTALLER}"
  ${If} $0 == 0
    !insertmacro SWAP_BACK "${EXE}"
    !insertmacro SWAP_BACK "${LOADER}"
    !insertmacro SWAP_BACK "${UNINSTALLER}"
    ${If} $FolderCreated == 1
      RMDir "$INSTDIR"
    ${EndIf}
    ${Log} "files: could not be replaced, nothing changed"
    SetErrorLevel 2
    Abort "Les fichiers de ${PRODUCT_NAME} n'ont pas pu être écrits : rien n'a été modifié."
  ${EndIf}
  Delete "$INSTDIR\${EXE}.old"
  Delete "$INSTDIR\${LOADER}.old"
  Delete "$INSTDIR\${UNINSTALLER}.old"

  CreateShortcut "$SMPROGRAMS\${SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0 \
    SW_SHOWNORMAL "" "${PRODUCT_NAME}"
SectionEnd

Section /o "Raccourci sur le Bureau" SEC_DESKTOP
  CreateShortcut "$DESKTOP\${SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0 \
    SW_SHOWNORMAL "" "${PRODUCT_NAME}"
SectionEnd

; The entry in the list of applications, written once the files are in.
Section "-Entry"
  ${IfNot} ${SectionIsSelected} ${SEC_DESKTOP}
    Delete "$DESKTOP\${SHORTCUT}"
  ${EndIf}

  ; Moved by /D= or the wizard: the launcher at the old place goes, so one set of files remains.
  ${If} $PreviousFolder != ""
  ${AndIf} $PreviousFolder != $INSTDIR
  ${AndIf} ${FileExists} "$PreviousFolder\${UNINSTALLER}"
    Push $INSTDIR
    Push $FolderCreated
    StrCpy $INSTDIR $PreviousFolder
    ReadRegDWORD $FolderCreated HKCU "${ENTRY}" "InstallFolderCreated"
    ClearErrors
    Call RemoveProgramFiles
    Pop $FolderCreated
    Pop $INSTDIR
    ${Log} "previous folder: $PreviousFolder removed"
  ${EndIf}

  WriteRegStr HKCU "${ENTRY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKCU "${ENTRY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${ENTRY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${ENTRY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${ENTRY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${ENTRY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${ENTRY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${ENTRY}" "NoModify" 1
  WriteRegDWORD HKCU "${ENTRY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/M=*.* /S=0K /G=0" $1 $2 $3
  WriteRegDWORD HKCU "${ENTRY}" "EstimatedSize" $1
  WriteRegDWORD HKCU "${ENTRY}" "InstallFolderCreated" $FolderCreated
  ${If} ${SectionIsSelected} ${SEC_DESKTOP}
    WriteRegDWORD HKCU "${ENTRY}" "DesktopShortcut" 1
  ${Else}
    WriteRegDWORD HKCU "${ENTRY}" "DesktopShortcut" 0
  ${EndIf}
  ${Log} "installed: ${VERSION}"
SectionEnd

; The launcher needs Microsoft's WebView2 runtime; it is not part of this setup.
Section "-WebView2"
  SetRegView 64
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ClearErrors
  ${If} $0 != ""
  ${AndIf} $0 != "0.0.0.0"
    ${Log} "webview2: present $0"
    DetailPrint "Runtime WebView2 : version $0"
  ${Else}
    ${Log} "webview2: missing"
    DetailPrint "Runtime WebView2 : absent"
    MessageBox MB_YESNO|MB_ICONEXCLAMATION \
      "${PRODUCT_NAME} a besoin du runtime WebView2 de Microsoft, qui n'est pas installé sur cet ordinateur.$\r$\n$\r$\nOuvrir la page de téléchargement de Microsoft ?" \
      /SD IDNO IDNO done
    ExecShell "open" "${WEBVIEW2_PAGE}"
    done:
  ${EndIf}
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SEC_PROGRAM} "Le programme ${PRODUCT_NAME} et son raccourci dans le menu Démarrer."
  !insertmacro MUI_DESCRIPTION_TEXT ${SEC_DESKTOP} "Un raccourci vers ${PRODUCT_NAME} sur le Bureau."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
  SetRegView 64
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/LOG=" $LogFile
  ${If} ${Errors}
    StrCpy $LogFile ""
  ${EndIf}
  ClearErrors
  ReadRegStr $PreviousFolder HKCU "${ENTRY}" "InstallLocation"
  ; An update keeps the user's choice of a desktop shortcut.
  ReadRegDWORD $1 HKCU "${ENTRY}" "DesktopShortcut"
  ${If} $1 == 1
    !insertmacro SelectSection ${SEC_DESKTOP}
  ${EndIf}
  ClearErrors
FunctionEnd

; ---------------------------------------------------------------------------------------------------------------
; The uninstaller


Section "un.${PRODUCT_NAME}" UN_SEC_PROGRAM
  SectionIn RO
  Call un.CloseLauncher
  ${If} $0 == 0
    SetErrorLevel 2
    Abort "${PRODUCT_NAME} est resté ouvert : rien n'a été supprimé."
  ${EndIf}
  Delete "$SMPROGRAMS\${SHORTCUT}"
  Delete "$DESKTOP\${SHORTCUT}"
  Call un.RemoveProgramFiles
SectionEnd

; The web profile (sign-in, cookies, cache). Games are never touched: they live in the game library.
Section /o "un.Supprimer aussi mes données" UN_SEC_DATA
  ${If} $LOCALAPPDATA != ""
    RMDir /r "$LOCALAPPDATA\${IDENTIFIER}"
  ${EndIf}
SectionEnd

; Last, so the entry stays while anything of the launcher is left.
Section "-un.Entry"
  DeleteRegKey HKCU "${ENTRY}"
SectionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${UN_SEC_PROGRAM} "Le programme, ses raccourcis et son entrée dans la liste des applications."
  !insertmacro MUI_DESCRIPTION_TEXT ${UN_SEC_DATA} "Votre profil web (connexion mémorisée, cache). Vos jeux ne sont jamais supprimés."
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END

Function un.onInit
  SetRegView 64
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEDATA" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${UN_SEC_DATA}
  ${EndIf}
  ClearErrors
  StrCpy $LogFile ""
  ; The entry says whether the setup made this folder; an uninstaller found elsewhere removes no folder.
  StrCpy $FolderCreated 0
  ReadRegStr $1 HKCU "${ENTRY}" "InstallLocation"
  ${If} $1 == $INSTDIR
    ReadRegDWORD $FolderCreated HKCU "${ENTRY}" "InstallFolderCreated"
  ${EndIf}
  ClearErrors
FunctionEnd
