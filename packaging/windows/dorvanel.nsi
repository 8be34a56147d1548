; The setup program of the Windows client, made by scripts/windows/build.sh:
;   makensis -DVERSION=0.1 -DDEPLOY=<folder with dorvanel.exe> -DOUTFILE=<setup.exe> dorvanel.nsi
; Installs for all users (Program Files, needs administrator rights) or for
; the current user alone (his AppData\Local\Programs): asked on a page, or
; given as /AllUsers or /CurrentUser. /S installs silently; /SERVER=<address>
; makes that address the default server of every user of the machine
; (section [Client] of %ProgramData%\dorvanel\dorvanel.ini). The uninstaller
; leaves the users' profiles and traces alone.
; A 64-bit setup program for a 64-bit program (it needs no 32-bit Windows layer).
Target amd64-unicode
SetCompressor /SOLID lzma

!define PRODUCT "dorvanel"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\dorvanel"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
!include MultiUser.nsh
!include MUI2.nsh
!include FileFunc.nsh

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_WELCOME
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\dorvanel.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "German"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=${LANG_GERMAN} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_GERMAN} "FileDescription" "LKW-Zuordnung (Einrichtung)"
VIAddVersionKey /LANG=${LANG_GERMAN} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_GERMAN} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_GERMAN} "LegalCopyright" "dorvanel developers"

Function .onInit
    SetRegView 64
    !insertmacro MULTIUSER_INIT
FunctionEnd

Function un.onInit
    SetRegView 64
    !insertmacro MULTIUSER_UNINIT
FunctionEnd

Section "dorvanel" SecProgram
    SectionIn RO
    SetOutPath "$INSTDIR"
    File /r "${DEPLOY}\*.*"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\dorvanel.lnk" "$INSTDIR\dorvanel.exe" "" "$INSTDIR\dorvanel.exe" 0 \
        SW_SHOWNORMAL "" "LKW-Zuordnung"

    ; Listed under the installed programs, for the installing user or for all.
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "dorvanel (LKW-Zuordnung)"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "dorvanel developers"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\dorvanel.exe"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0

    ; /SERVER=<address>: the company's server for every user who has not
    ; chosen one (the client reads DefaultServer there).
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/SERVER=" $R1
    ${IfNot} ${Errors}
    ${AndIf} $R1 != ""
        SetShellVarContext all
        CreateDirectory "$APPDATA\dorvanel"
        WriteINIStr "$APPDATA\dorvanel\dorvanel.ini" "Client" "DefaultServer" "$R1"
        ${If} $MultiUser.InstallMode == "CurrentUser"
            SetShellVarContext current
        ${EndIf}
    ${EndIf}
SectionEnd

Section "Uninstall"
    Delete "$SMPROGRAMS\dorvanel.lnk"
    RMDir /r "$INSTDIR\plugins"
    RMDir /r "$INSTDIR\translations"
    Delete "$INSTDIR\*.dll"
    Delete "$INSTDIR\dorvanel.exe"
    Delete "$INSTDIR\qt.conf"
    Delete "$INSTDIR\LIESMICH.md"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
