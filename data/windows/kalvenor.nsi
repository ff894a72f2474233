; The Windows installer: the program in its folder, a Start menu entry, an
; uninstaller listed among the installed programs, the program offered in
; "Open with" for .dat files, and, only if the user ticks it, .dat files opened
; by the program on a double click. Many programs use .dat, so that last one
; is off by default, and off in a silent install (/S) unless /ASSOCIATE asks
; for it. Made by scripts/package-windows.sh, which passes VERSION, STAGE (the
; installed files), UNINSTALL_FILES (the commands that remove exactly those
; files and their folders), ICON and OUTFILE.
; A 64-bit installer for a 64-bit program (it also runs where 32-bit programs cannot).
Target amd64-unicode
!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

!define APP "Калвенор"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kalvenor"
!define PROG_ID "Kalvenor.Register"
!define DAT_KEY "Software\Classes\.dat"
; What the installer found before it changed anything, so that the
; uninstaller removes only what the installer made and gives back the rest.
!define STATE_KEY "Software\Kalvenor"

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Kalvenor"
InstallDirRegKey HKLM "${STATE_KEY}" "InstallDir"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\kalvenor.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Bulgarian"

Section "${APP}" SectionProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  SetShellVarContext all
  CreateShortCut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\kalvenor.exe" "" "$INSTDIR\kalvenor.exe" 0
  Call RecordDatKeys
  WriteRegStr HKLM "${STATE_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Kalvenor"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kalvenor.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; Offered in "Open with" for .dat files, which many programs use.
  WriteRegStr HKLM "Software\Classes\${PROG_ID}" "" "Регистър на ${APP}"
  WriteRegStr HKLM "Software\Classes\${PROG_ID}\DefaultIcon" "" "$INSTDIR\kalvenor.exe,0"
  WriteRegStr HKLM "Software\Classes\${PROG_ID}\shell\open\command" "" '"$INSTDIR\kalvenor.exe" "%1"'
  WriteRegStr HKLM "${DAT_KEY}\OpenWithProgids" "${PROG_ID}" ""
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

; The program becomes the one that opens .dat files only where the user ticks this.
Section /o "Отваряне на .dat" SectionAssociation
  ReadRegStr $0 HKLM "${DAT_KEY}" ""
  ${If} ${Errors}
    ; No program opened .dat files: nothing to give back.
    DeleteRegValue HKLM "${STATE_KEY}" "PreviousDatType"
  ${ElseIf} $0 != "${PROG_ID}"
    WriteRegStr HKLM "${STATE_KEY}" "PreviousDatType" "$0"
  ${EndIf}
  WriteRegStr HKLM "${DAT_KEY}" "" "${PROG_ID}"
SectionEnd

; 1 in $0 when the key exists.
!macro KeyExists KEY
  ClearErrors
  EnumRegKey $0 HKLM "${KEY}" 0
  ${If} ${Errors}
    StrCpy $0 0
  ${Else}
    StrCpy $0 1
  ${EndIf}
!macroend

; Whether the .dat keys were there before the first install (a second install
; over the first keeps the first one's record).
Function RecordDatKeys
  ClearErrors
  ReadRegDWORD $0 HKLM "${STATE_KEY}" "DatKeyExisted"
  ${IfNot} ${Errors}
    Return
  ${EndIf}
  !insertmacro KeyExists "${DAT_KEY}"
  WriteRegDWORD HKLM "${STATE_KEY}" "DatKeyExisted" $0
  !insertmacro KeyExists "${DAT_KEY}\OpenWithProgids"
  WriteRegDWORD HKLM "${STATE_KEY}" "OpenWithExisted" $0
FunctionEnd

Function .onInit
  SetRegView 64
  ; A silent install takes .dat files only when asked: setup.exe /S /ASSOCIATE.
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/ASSOCIATE" $R1
  ${IfNot} ${Errors}
    SectionSetFlags ${SectionAssociation} ${SF_SELECTED}
  ${EndIf}
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\${APP}.lnk"
  ; Only the files the installer put there, listed when it was made: a
  ; register kept in the folder stays, and so does the folder with it.
  !include "${UNINSTALL_FILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; .dat files go back to the program that opened them before, if there was one.
  ReadRegStr $0 HKLM "${DAT_KEY}" ""
  ${If} $0 == "${PROG_ID}"
    ClearErrors
    ReadRegStr $1 HKLM "${STATE_KEY}" "PreviousDatType"
    ${If} ${Errors}
      DeleteRegValue HKLM "${DAT_KEY}" ""
    ${Else}
      WriteRegStr HKLM "${DAT_KEY}" "" "$1"
    ${EndIf}
  ${EndIf}
  DeleteRegValue HKLM "${DAT_KEY}\OpenWithProgids" "${PROG_ID}"
  ; The keys the installer made go, if nothing else has been put in them since.
  ReadRegDWORD $0 HKLM "${STATE_KEY}" "OpenWithExisted"
  ${If} $0 != 1
    DeleteRegKey /ifempty HKLM "${DAT_KEY}\OpenWithProgids"
  ${EndIf}
  ReadRegDWORD $0 HKLM "${STATE_KEY}" "DatKeyExisted"
  ${If} $0 != 1
    DeleteRegKey /ifempty HKLM "${DAT_KEY}"
  ${EndIf}
  DeleteRegKey HKLM "Software\Classes\${PROG_ID}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "${STATE_KEY}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

LangString DESC_Program ${LANG_BULGARIAN} "Програмата, библиотеките на Qt и менюто Старт."
LangString DESC_Association ${LANG_BULGARIAN} "Двойното щракване върху файл .dat го отваря с ${APP}. Без тази отметка ${APP} само се предлага в „Отвори с“."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionProgram} $(DESC_Program)
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionAssociation} $(DESC_Association)
!insertmacro MUI_FUNCTION_DESCRIPTION_END
