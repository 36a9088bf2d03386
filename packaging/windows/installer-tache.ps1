<#
.SYNOPSIS
Inscrit Orbiloge comme tâche planifiée : lancé au démarrage de Windows sous
le compte donné, jamais arrêté, relancé dans les 5 minutes s'il s'est arrêté,
même sur batterie.

.DESCRIPTION
À lancer dans un PowerShell ouvert en tant qu'administrateur, depuis le
dossier d'Orbiloge (C:\Orbiloge), où se trouvent orbiloge.exe et orbiloge.ini.
Le script protège ce dossier (seuls les administrateurs et SYSTEM peuvent y
changer quelque chose ; les autres comptes peuvent lire et exécuter), y crée
le sous-dossier « journal » où le compte de la tâche peut écrire, demande le
mot de passe Windows du compte, vérifie la base avec « orbiloge.exe --check »
sous ce compte-là, puis inscrit la tâche. Le mot de passe n'est gardé que par
le Planificateur de tâches. Relancer le script remplace la tâche ; il faut le
relancer après tout changement du mot de passe du compte.

.EXAMPLE
Dans PowerShell ouvert en tant qu'administrateur :
powershell -ExecutionPolicy Bypass -File "C:\Orbiloge\installer-tache.ps1" -Compte 'BILLETTERIE\guichet' -Base '\\SERVEUR\Corvala\corvala.mdb'
#>
param(
    # Le compte Windows sous lequel Orbiloge tourne (jamais SYSTEM, qui
    # n'atteint pas les dossiers partagés).
    [Parameter(Mandatory = $true)] [string] $Compte,
    # Le fichier de la billetterie, en chemin UNC s'il est sur un serveur.
    [Parameter(Mandatory = $true)] [string] $Base,
    # Les valeurs que le programme accepte : une autre le ferait s'arrêter
    # sur son mode d'emploi à chaque démarrage de la tâche.
    [ValidateRange(0, 366)] [int] $Jours = 7,
    [ValidateRange(0, 86400000)] [int] $AttenteMs = 300000,
    [string] $NomTache = 'Orbiloge'
)
$ErrorActionPreference = 'Stop'

function Arret([string] $texte) {
    Write-Host $texte -ForegroundColor Red
    exit 1
}

$dossier = $PSScriptRoot
$exe = Join-Path $dossier 'orbiloge.exe'
if (-not (Test-Path -LiteralPath $exe)) { Arret "orbiloge.exe est introuvable dans $dossier." }

$identite = New-Object Security.Principal.WindowsPrincipal([Security.Principal.WindowsIdentity]::GetCurrent())
if (-not $identite.IsInRole([Security.Principal.WindowsBuiltInRole]::Administrator)) {
    Arret "Ouvrez PowerShell en tant qu'administrateur, puis relancez ce script."
}

# Le compte doit exister ; SYSTEM, SERVICE LOCAL et SERVICE RÉSEAU sont
# refusés sous tous leurs noms, reconnus à leur identifiant.
try {
    $sid = (New-Object Security.Principal.NTAccount($Compte)).Translate([Security.Principal.SecurityIdentifier]).Value
} catch {
    Arret "Compte inconnu : $Compte"
}
if ($sid -in @('S-1-5-18', 'S-1-5-19', 'S-1-5-20')) {
    Arret "Le compte $Compte ne convient pas : donnez le compte d'un utilisateur qui a accès au dossier de la base."
}

# Seul un disque local de ce PC existe au démarrage de Windows : un lecteur
# réseau, un lecteur créé par subst (qui se dit « Fixed ») ou un lecteur qui
# n'existe que dans la session de quelqu'un (« NoRootDirectory » ici) n'y
# sont pas.
if ($Base -match '^([A-Za-z]):') {
    $lettre = $Matches[1].ToUpper()
    $substitue = @(subst) -match "^${lettre}:\\: =>"
    if ((New-Object IO.DriveInfo($lettre)).DriveType -ne 'Fixed' -or $substitue) {
        Arret "$Base n'est pas sur un disque local de ce PC (lecteur réseau, lecteur créé par subst ou lecteur d'une autre session) : donnez son chemin UNC (\\SERVEUR\partage\...)."
    }
}

# Le dossier du programme : orbiloge.exe, que la tâche lance avec le mot de
# passe du compte, et ce script, qu'un administrateur lance, ne doivent
# pouvoir être changés que par les administrateurs (et SYSTEM) ; les autres
# comptes lisent et exécutent. orbiloge.ini garde ses propres droits.
# Un orbiloge.ini que personne n'a encore protégé (il hériterait des droits
# du dossier : lisible par tous) ne se laisse lire que par les
# administrateurs et le compte de la tâche ; un fichier déjà protégé garde
# ses droits.
Write-Host "Protection du dossier $dossier"
$reglagesFichier = Join-Path $dossier 'orbiloge.ini'
if ((Test-Path -LiteralPath $reglagesFichier) -and -not (Get-Acl -LiteralPath $reglagesFichier).AreAccessRulesProtected) {
    icacls "$reglagesFichier" /inheritance:r /grant:r '*S-1-5-32-544:F' "*${sid}:R" /Q | Out-Null
    if ($LASTEXITCODE -ne 0) { Arret "Les droits de $reglagesFichier n'ont pas pu être posés (icacls)." }
}
icacls "$dossier" /setowner '*S-1-5-32-544' /T /C /Q | Out-Null
if ($LASTEXITCODE -ne 0) { Arret "Le dossier $dossier n'a pas pu être donné aux administrateurs (icacls)." }
icacls "$dossier" /inheritance:r /grant:r '*S-1-5-32-544:(OI)(CI)F' '*S-1-5-18:(OI)(CI)F' '*S-1-5-32-545:(OI)(CI)RX' /Q | Out-Null
if ($LASTEXITCODE -ne 0) { Arret "Les droits du dossier $dossier n'ont pas pu être posés (icacls)." }
# Le journal : le seul endroit où le compte de la tâche écrit.
$journal = Join-Path $dossier 'journal'
New-Item -ItemType Directory -Path $journal -Force | Out-Null
icacls "$journal" /grant "*${sid}:(OI)(CI)M" /Q | Out-Null
if ($LASTEXITCODE -ne 0) { Arret "Le compte $Compte n'a pas pu recevoir le droit d'écrire dans $journal (icacls)." }

$motDePasse = Read-Host "Mot de passe Windows du compte $Compte" -AsSecureString
$compteTache = New-Object Management.Automation.PSCredential($Compte, $motDePasse)

# La vérification sous le compte de la tâche, qui est celui qui lit
# orbiloge.ini, écrit le journal et ouvre la base : chaque chemin entre
# guillemets, car un chemin UNC peut contenir des espaces.
Write-Host "Vérification de l'installation sous le compte $Compte : orbiloge.exe --check `"$Base`""
$sortie = Join-Path ([IO.Path]::GetTempPath()) ('orbiloge-verification-{0}.txt' -f [guid]::NewGuid())
$erreurs = "$sortie.erreurs"
$lignes = @()
$code = 1
try {
    $verification = Start-Process -FilePath $exe -ArgumentList ('--check "{0}"' -f $Base) -Credential $compteTache `
        -WorkingDirectory $dossier -NoNewWindow -Wait -PassThru -RedirectStandardOutput $sortie -RedirectStandardError $erreurs
    $code = $verification.ExitCode
    $lignes = @(Get-Content -LiteralPath $sortie, $erreurs -Encoding UTF8 | Where-Object { $_ })
} catch {
    $lignes = @("ERROR: vérification impossible sous le compte $Compte : $($_.Exception.Message)")
} finally {
    Remove-Item -LiteralPath $sortie, $erreurs -Force -ErrorAction SilentlyContinue
}
foreach ($ligne in $lignes) {
    $couleur = if ($ligne -match '^ERROR') { 'Red' } elseif ($ligne -match '^WARNING') { 'Yellow' } elseif ($ligne -match '^INFO') { 'Green' } else { 'Gray' }
    Write-Host $ligne -ForegroundColor $couleur
}
if ($code -ne 0) {
    $points = @($lignes | Where-Object { $_ -match '^ERROR' -and $_ -notmatch 'vérification terminée' } | Select-Object -Unique)
    Write-Host 'Points à corriger :' -ForegroundColor Red
    foreach ($point in $points) { Write-Host "  - $point" -ForegroundColor Red }
    $reponse = Read-Host 'Inscrire la tâche quand même ? (o/N)'
    if ($reponse -notmatch '^[oO]') { Arret 'Tâche non inscrite.' }
}
$clair = $compteTache.GetNetworkCredential().Password

$action = New-ScheduledTaskAction -Execute ('"{0}"' -f $exe) -Argument ('"{0}" {1} {2}' -f $Base, $Jours, $AttenteMs) -WorkingDirectory $dossier
# « Relancer en cas d'échec » ne vaut que pour un démarrage qui échoue, jamais
# pour un programme qui s'arrête (plantage, réglage à corriger, code 3) : le
# second déclencheur démarre la tâche toutes les 5 minutes, sans fin. Une
# copie qui tourne encore est laissée telle quelle (IgnoreNew : pas de
# nouvelle instance) ; une copie arrêtée repart dans les 5 minutes.
$auDemarrage = New-ScheduledTaskTrigger -AtStartup
# Sans -RepetitionDuration, la répétition n'a pas de fin.
$toutesLes5Minutes = New-ScheduledTaskTrigger -Once -At (Get-Date) -RepetitionInterval (New-TimeSpan -Minutes 5)
# Le Planificateur n'accepte que 1 à 255 relances.
$reglages = New-ScheduledTaskSettingsSet -ExecutionTimeLimit ([TimeSpan]::Zero) `
    -RestartCount 255 -RestartInterval (New-TimeSpan -Minutes 1) `
    -AllowStartIfOnBatteries -DontStopIfGoingOnBatteries -MultipleInstances IgnoreNew
Register-ScheduledTask -TaskName $NomTache -Action $action -Trigger @($auDemarrage, $toutesLes5Minutes) -Settings $reglages `
    -User $Compte -Password $clair -RunLevel Limited -Force | Out-Null
$clair = $null

Write-Host "Tâche « $NomTache » inscrite : Orbiloge démarrera avec Windows sous le compte $Compte, et repartira dans les 5 minutes s'il s'arrête." -ForegroundColor Green
Write-Host "Pour la lancer tout de suite, dans ce PowerShell : Start-ScheduledTask -TaskName $NomTache"
Write-Host "Après tout changement du mot de passe du compte $Compte, relancez ce script."
