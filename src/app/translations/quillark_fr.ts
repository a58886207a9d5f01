<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr" sourcelanguage="en">
<context>
    <name>LogActivityChart</name>
    <message>
        <source>Other codes</source>
        <translation>Autres codes</translation>
    </message>
    <message>
        <source>(no code)</source>
        <translation>(aucun code)</translation>
    </message>
    <message>
        <source>Entries over time (none with a time)</source>
        <translation>Entrées dans le temps (aucune n&apos;a d&apos;horodatage)</translation>
    </message>
    <message>
        <source>Entries per hour by log code (UTC)</source>
        <translation>Entrées par heure selon le code d&apos;événement (UTC)</translation>
    </message>
    <message>
        <source>Entries per day by log code (UTC)</source>
        <translation>Entrées par jour selon le code d&apos;événement (UTC)</translation>
    </message>
    <message>
        <source>Entries per week by log code (UTC)</source>
        <translation>Entrées par semaine selon le code d&apos;événement (UTC)</translation>
    </message>
    <message>
        <source>Entries per month by log code (UTC)</source>
        <translation>Entrées par mois selon le code d&apos;événement (UTC)</translation>
    </message>
    <message>
        <source>Entries per year by log code (UTC)</source>
        <translation>Entrées par année selon le code d&apos;événement (UTC)</translation>
    </message>
</context>
<context>
    <name>ProductionSetup</name>
    <message>
        <source>Set-up</source>
        <translation>Configuration</translation>
    </message>
    <message>
        <source>System Image</source>
        <translation>Image système</translation>
    </message>
    <message>
        <source>(skip)</source>
        <translation>(ignorer)</translation>
    </message>
    <message>
        <source>Open System Image</source>
        <translation>Ouvrir l&apos;image système</translation>
    </message>
    <message>
        <source>User App</source>
        <translation>Application utilisateur</translation>
    </message>
    <message>
        <source>Open User App</source>
        <translation>Ouvrir l&apos;application utilisateur</translation>
    </message>
    <message>
        <source>Network Info</source>
        <translation>Informations réseau</translation>
    </message>
    <message>
        <source>Open Network Info</source>
        <translation>Ouvrir les informations réseau</translation>
    </message>
    <message>
        <source>Merged File</source>
        <translation>Fichier fusionné</translation>
    </message>
    <message>
        <source>Open Merged File</source>
        <translation>Ouvrir le fichier fusionné</translation>
    </message>
    <message>
        <source>Ports</source>
        <translation>Ports</translation>
    </message>
    <message>
        <source>Every module port present</source>
        <translation>Chaque port de module présent</translation>
    </message>
    <message>
        <source>Program each module as it is plugged in</source>
        <translation>Programmer chaque module dès son branchement</translation>
    </message>
    <message>
        <source>Result Log</source>
        <translation>Journal des résultats</translation>
    </message>
    <message>
        <source>JSON Lines file, appended to</source>
        <translation>Fichier JSON Lines, complété à la fin</translation>
    </message>
    <message>
        <source>Choose the Result Log</source>
        <translation>Choisir le journal des résultats</translation>
    </message>
    <message>
        <source>Also write CSV</source>
        <translation>Écrire aussi un CSV</translation>
    </message>
    <message>
        <source>CSV file</source>
        <translation>Fichier CSV</translation>
    </message>
    <message>
        <source>Choose the CSV File</source>
        <translation>Choisir le fichier CSV</translation>
    </message>
    <message>
        <source>Line Database</source>
        <translation>Base de données de la ligne</translation>
    </message>
    <message>
        <source>none, or postgresql://user@host/database or sqlite:FILE</source>
        <translation>aucune, ou postgresql://user@host/database ou sqlite:FICHIER</translation>
    </message>
    <message>
        <source>Line database</source>
        <translation>Base de données de la ligne</translation>
    </message>
    <message>
        <source>Station</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>Station name</source>
        <translation>Nom de la station</translation>
    </message>
    <message>
        <source>Refuse duplicates</source>
        <translation>Refuser les doublons</translation>
    </message>
    <message>
        <source>A module whose ID was programmed before is not programmed again; otherwise it is marked</source>
        <translation>Un module dont l&apos;ID a déjà été programmé n&apos;est pas programmé à nouveau ; sinon il est marqué comme doublon</translation>
    </message>
    <message>
        <source>After programming</source>
        <translation>Après la programmation</translation>
    </message>
    <message>
        <source>Purge logs after programming</source>
        <translation>Effacer les journaux après la programmation</translation>
    </message>
    <message>
        <source>Boot and wait for</source>
        <translation>Démarrer et attendre</translation>
    </message>
    <message>
        <source>text on the console</source>
        <translation>texte sur la console</translation>
    </message>
    <message>
        <source>Text to wait for after the boot</source>
        <translation>Texte attendu après le démarrage</translation>
    </message>
    <message>
        <source>within</source>
        <translation>en moins de</translation>
    </message>
    <message>
        <source>Boot time-out in seconds</source>
        <translation>Délai de démarrage en secondes</translation>
    </message>
    <message>
        <source> s</source>
        <translation> s</translation>
    </message>
    <message>
        <source>Release package</source>
        <translation>Paquet de version</translation>
    </message>
    <message>
        <source>(image files)</source>
        <translation>(fichiers image)</translation>
    </message>
    <message>
        <source>Open Release Package</source>
        <translation>Ouvrir un paquet de version</translation>
    </message>
    <message>
        <source>Refuse image files that do not come from a signed release package</source>
        <translation>Refuser les fichiers image qui ne viennent pas d&apos;un paquet de version signé</translation>
    </message>
    <message>
        <source>Only signed release packages</source>
        <translation>Uniquement des paquets de version signés</translation>
    </message>
</context>
<context>
    <name>RSSIViewDialog</name>
    <message>
        <source>RSSI View</source>
        <translation>Vue RSSI</translation>
    </message>
    <message>
        <source>Save To File</source>
        <translation>Enregistrer dans un fichier</translation>
    </message>
    <message>
        <source>RSSI values</source>
        <translation>Valeurs RSSI</translation>
    </message>
    <message>
        <source>No RSSI data</source>
        <translation>Aucune donnée RSSI</translation>
    </message>
    <message>
        <source>Note: RSSI log values are not validated. Be sure to independently verify correctness of data.</source>
        <translation>Remarque : les valeurs RSSI du journal ne sont pas validées. Vérifiez vous-même l&apos;exactitude des données.</translation>
    </message>
    <message>
        <source>RSSI values in log order</source>
        <translation>Valeurs RSSI dans l&apos;ordre du journal</translation>
    </message>
    <message>
        <source>value number</source>
        <translation>numéro de valeur</translation>
    </message>
    <message>
        <source>dBm</source>
        <translation>dBm</translation>
    </message>
    <message>
        <source>RSSI distribution (bins of %1 dB)</source>
        <translation>Distribution RSSI (classes de %1 dB)</translation>
    </message>
    <message>
        <source>values</source>
        <translation>valeurs</translation>
    </message>
    <message>
        <source>count</source>
        <translation>nombre</translation>
    </message>
    <message>
        <source>%1 dBm</source>
        <translation>%1 dBm</translation>
    </message>
    <message>
        <source>%1 to %2 dBm</source>
        <translation>%1 à %2 dBm</translation>
    </message>
    <message>
        <source>No RSSI values</source>
        <translation>Aucune valeur RSSI</translation>
    </message>
    <message numerus="yes">
        <source>%n values in log order, from %1 to %2 dBm</source>
        <translation>
            <numerusform>%n valeur dans l&apos;ordre du journal, de %1 à %2 dBm</numerusform>
            <numerusform>%n valeurs dans l&apos;ordre du journal, de %1 à %2 dBm</numerusform>
        </translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1 : %2</translation>
    </message>
    <message>
        <source>Values per bin: %1</source>
        <translation>Valeurs par classe : %1</translation>
    </message>
</context>
<context>
    <name>TarvexaModuleUpdate</name>
    <message>
        <source>Please connect/reconnect the USB cable</source>
        <translation>Veuillez brancher ou rebrancher le câble USB</translation>
    </message>
    <message>
        <source>Resetting Tarvexa device</source>
        <translation>Réinitialisation de l&apos;appareil Tarvexa</translation>
    </message>
    <message>
        <source>Please reset the device</source>
        <translation>Veuillez réinitialiser l&apos;appareil</translation>
    </message>
</context>
<context>
    <name>common_dialogs</name>
    <message>
        <source>Info</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Erreur</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Device Connection</source>
        <translation>Connexion de l&apos;appareil</translation>
    </message>
    <message>
        <source>Select Device</source>
        <translation>Choisir l&apos;appareil</translation>
    </message>
    <message>
        <source>Select Device...</source>
        <translation>Choisir l&apos;appareil...</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Actualiser</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Aide</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Connecter</translation>
    </message>
    <message>
        <source>Not Connected</source>
        <translation>Non connecté</translation>
    </message>
    <message>
        <source>Module ID</source>
        <translation>ID du module</translation>
    </message>
    <message>
        <source>N/A</source>
        <translation>N/D</translation>
    </message>
    <message>
        <source>Registration Code</source>
        <translation>Code d&apos;enregistrement</translation>
    </message>
    <message>
        <source>Module Type</source>
        <translation>Type de module</translation>
    </message>
    <message>
        <source>Sections</source>
        <translation>Sections</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Mise à jour</translation>
    </message>
    <message>
        <source>System Image</source>
        <translation>Image système</translation>
    </message>
    <message>
        <source>(skip)</source>
        <translation>(ignorer)</translation>
    </message>
    <message>
        <source>Open SystemImage</source>
        <translation>Ouvrir l&apos;image système</translation>
    </message>
    <message>
        <source>Browse System Image</source>
        <translation>Parcourir pour l&apos;image système</translation>
    </message>
    <message>
        <source>System Image progress</source>
        <translation>Progression de l&apos;image système</translation>
    </message>
    <message>
        <source>User App</source>
        <translation>Application utilisateur</translation>
    </message>
    <message>
        <source>Open UserApp</source>
        <translation>Ouvrir l&apos;application utilisateur</translation>
    </message>
    <message>
        <source>Browse User App</source>
        <translation>Parcourir pour l&apos;application utilisateur</translation>
    </message>
    <message>
        <source>User App progress</source>
        <translation>Progression de l&apos;application utilisateur</translation>
    </message>
    <message>
        <source>Network Info</source>
        <translation>Informations réseau</translation>
    </message>
    <message>
        <source>Network Info file</source>
        <translation>Fichier d&apos;informations réseau</translation>
    </message>
    <message>
        <source>Open NetworkUpdate</source>
        <translation>Ouvrir les informations réseau</translation>
    </message>
    <message>
        <source>Browse Network Info file</source>
        <translation>Parcourir pour le fichier d&apos;informations réseau</translation>
    </message>
    <message>
        <source>Download the latest NetworkUpdate.bin</source>
        <translation>Télécharger le dernier NetworkUpdate.bin</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Télécharger</translation>
    </message>
    <message>
        <source>Network Info progress</source>
        <translation>Progression des informations réseau</translation>
    </message>
    <message>
        <source>Automatically boot after programming</source>
        <translation>Démarrer automatiquement après la programmation</translation>
    </message>
    <message>
        <source>Automatically purge logs after programming</source>
        <translation>Effacer automatiquement les journaux après la programmation</translation>
    </message>
    <message>
        <source>BLE Image</source>
        <translation>Image BLE</translation>
    </message>
    <message>
        <source>Browse BLE Image</source>
        <translation>Parcourir pour l&apos;image BLE</translation>
    </message>
    <message>
        <source>BLE Image progress</source>
        <translation>Progression de l&apos;image BLE</translation>
    </message>
    <message>
        <source>Update Device</source>
        <translation>Mettre à jour l&apos;appareil</translation>
    </message>
    <message>
        <source>Device Output</source>
        <translation>Sortie de l&apos;appareil</translation>
    </message>
    <message>
        <source>Boot Device</source>
        <translation>Démarrer l&apos;appareil</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Effacer</translation>
    </message>
    <message>
        <source>Device console</source>
        <translation>Console de l&apos;appareil</translation>
    </message>
    <message>
        <source>Boot device to view output...</source>
        <translation>Démarrez l&apos;appareil pour voir sa sortie...</translation>
    </message>
    <message>
        <source>Device Logs</source>
        <translation>Journaux de l&apos;appareil</translation>
    </message>
    <message>
        <source>Load</source>
        <translation>Charger</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>Log loading</source>
        <translation>Chargement du journal</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Rechercher</translation>
    </message>
    <message>
        <source>Text in log code or detail</source>
        <translation>Texte du code d&apos;événement ou du détail</translation>
    </message>
    <message>
        <source>From</source>
        <translation>Du</translation>
    </message>
    <message>
        <source>Show only the entries of this time range (UTC)</source>
        <translation>Afficher uniquement les entrées de cette période (UTC)</translation>
    </message>
    <message>
        <source>Entries from (UTC)</source>
        <translation>Entrées à partir du (UTC)</translation>
    </message>
    <message>
        <source>to</source>
        <translation>au</translation>
    </message>
    <message>
        <source>Entries until (UTC)</source>
        <translation>Entrées jusqu&apos;au (UTC)</translation>
    </message>
    <message>
        <source>Log codes shown</source>
        <translation>Codes d&apos;événement affichés</translation>
    </message>
    <message>
        <source>Tick the log codes to show; the number of entries of each is in brackets</source>
        <translation>Cochez les codes d&apos;événement à afficher ; le nombre d&apos;entrées de chacun figure entre parenthèses</translation>
    </message>
    <message>
        <source>Device log entries</source>
        <translation>Entrées du journal de l&apos;appareil</translation>
    </message>
    <message>
        <source>Activity</source>
        <translation>Activité</translation>
    </message>
    <message>
        <source>Export...</source>
        <translation>Exporter...</translation>
    </message>
    <message>
        <source>Record every byte sent to and received from the device, with the port&apos;s events, in a trace file (from the next connection on)</source>
        <translation>Enregistrer chaque octet envoyé à l&apos;appareil et reçu de lui, avec les événements du port, dans un fichier de trace (à partir de la prochaine connexion)</translation>
    </message>
    <message>
        <source>Trace serial traffic</source>
        <translation>Enregistrer le trafic série</translation>
    </message>
    <message>
        <source>Records the serial traffic of each connection in a trace file; the file&apos;s path is written to the activity log</source>
        <translation>Enregistre le trafic série de chaque connexion dans un fichier de trace ; le chemin du fichier est écrit dans le journal d&apos;activité</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Langue</translation>
    </message>
    <message>
        <source>The language of the window; a new choice takes effect when Quillark starts again</source>
        <translation>La langue de la fenêtre ; un nouveau choix prend effet au prochain démarrage de Quillark</translation>
    </message>
    <message>
        <source>Activity log</source>
        <translation>Journal d&apos;activité</translation>
    </message>
    <message>
        <source>Update Latest SDK 2</source>
        <translation>Mettre à jour (dernière SDK 2)</translation>
    </message>
    <message>
        <source>Update Latest SDK 1 (Legacy)</source>
        <translation>Mettre à jour (dernière SDK 1, ancien)</translation>
    </message>
    <message>
        <source>Skip Update</source>
        <translation>Ne pas mettre à jour</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>Manuel</translation>
    </message>
    <message>
        <source>Browse Image Downloads</source>
        <translation>Parcourir les téléchargements d&apos;images</translation>
    </message>
    <message>
        <source>Browse User App Downloads</source>
        <translation>Parcourir les téléchargements d&apos;applications utilisateur</translation>
    </message>
    <message>
        <source>Browse BLE Image Downloads</source>
        <translation>Parcourir les téléchargements d&apos;images BLE</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Connecting... </source>
        <translation>Connexion... </translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Déconnecter</translation>
    </message>
    <message>
        <source>Connected - Ready</source>
        <translation>Connecté – prêt</translation>
    </message>
    <message>
        <source>Disconnecting...</source>
        <translation>Déconnexion...</translation>
    </message>
    <message>
        <source>Connected - Update In Progress</source>
        <translation>Connecté – mise à jour en cours</translation>
    </message>
    <message>
        <source>Connected - Device Running</source>
        <translation>Connecté – appareil en marcha</translation>
    </message>
    <message>
        <source>Connected - Log Loading</source>
        <translation>Connecté – chargement du journal</translation>
    </message>
    <message>
        <source>Program the images of a signed release package</source>
        <translation>Programmer les images d&apos;un paquet de version signé</translation>
    </message>
    <message>
        <source>Open Release Package...</source>
        <translation>Ouvrir un paquet de version...</translation>
    </message>
    <message>
        <source>Program image files chosen one by one again</source>
        <translation>Programmer à nouveau des fichiers image choisis un par un</translation>
    </message>
    <message>
        <source>Close Package</source>
        <translation>Fermer le paquet</translation>
    </message>
</context>
<context>
    <name>networkVersionDialog</name>
    <message>
        <source>Select Network Info Version</source>
        <translation>Choisir la version des informations réseau</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>SDK 2.0+ Default</source>
        <translation>SDK 2.0+ par défaut</translation>
    </message>
    <message>
        <source>SDK 2.0+ Warm Start</source>
        <translation>SDK 2.0+ démarrage à chaud</translation>
    </message>
    <message>
        <source>SDK 2.0+ Cold Start</source>
        <translation>SDK 2.0+ démarrage à froid</translation>
    </message>
    <message>
        <source>SDK 1.5.6 (or earlier)</source>
        <translation>SDK 1.5.6 (ou antérieur)</translation>
    </message>
</context>
<context>
    <name>quillark::LogActivityChart</name>
    <message>
        <source>%1
%2: %3 entries
Click to show this time range</source>
        <translation>%1
%2 : %3 entrées
Cliquer pour afficher cette période</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1 : %2</translation>
    </message>
    <message>
        <source>%1: %2 entries from %3 to %4. %5</source>
        <translation>%1 : %2 entrées du %3 au %4. %5</translation>
    </message>
</context>
<context>
    <name>quillark::LogTableModel</name>
    <message>
        <source>Timestamp</source>
        <translation>Horodatage</translation>
    </message>
    <message>
        <source>Log Code</source>
        <translation>Code d&apos;événement</translation>
    </message>
    <message>
        <source>Detail</source>
        <translation>Détail</translation>
    </message>
</context>
<context>
    <name>quillark::MainWindow</name>
    <message>
        <source>Select &quot;Auto&quot; for devices that don&apos;t have dedicated reset functions or buttons - i.e. Tarvexa Pindle, Tarvexa Tornsel, or custom boards depending on the design.

If the serial port is known and manual reset is possible, then select &quot;Manual&quot; and choose the port.</source>
        <translation>Choisissez « Automatique » pour les appareils sans fonction ni bouton de réinitialisation dédiés, par exemple Tarvexa Pindle, Tarvexa Tornsel ou, selon leur conception, des cartes personnalisées.

Si le port série est connu et qu&apos;une réinitialisation manuelle est possible, choisissez « Manuel » puis le port.</translation>
    </message>
    <message>
        <source>Auto</source>
        <comment>the device list entry that waits for a newly plugged device</comment>
        <translation>Automatique</translation>
    </message>
    <message>
        <source>Attempting to connecting to %1
</source>
        <translation>Tentative de connexion à %1
</translation>
    </message>
    <message>
        <source> cancelled
</source>
        <translation> annulé
</translation>
    </message>
    <message>
        <source>Disconnecting
</source>
        <translation>Déconnexion
</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Aide</translation>
    </message>
    <message>
        <source>No device connected</source>
        <translation>Aucun appareil connecté</translation>
    </message>
    <message>
        <source>Connected
</source>
        <translation>Connecté
</translation>
    </message>
    <message>
        <source>Error: invalid chip_type
</source>
        <translation>Erreur : chip_type non valide
</translation>
    </message>
    <message>
        <source>Module ID: %1
</source>
        <translation>ID du module : %1
</translation>
    </message>
    <message>
        <source>Registration Code: %1
</source>
        <translation>Code d&apos;enregistrement : %1
</translation>
    </message>
    <message>
        <source>Module Type: %1
</source>
        <translation>Type de module : %1
</translation>
    </message>
    <message>
        <source>Error: %1
</source>
        <translation>Erreur : %1
</translation>
    </message>
    <message>
        <source>Connecting to %1... </source>
        <translation>Connexion à %1... </translation>
    </message>
    <message>
        <source>The serial worker has not stopped %1 ms after it was asked to; waiting for it
</source>
        <translation>Le processus série ne s&apos;est pas arrêté %1 ms après la demande ; attente de son arrêt
</translation>
    </message>
    <message>
        <source>Connection Lost</source>
        <translation>Connexion perdue</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copier</translation>
    </message>
    <message>
        <source>Show All Codes</source>
        <translation>Afficher tous les codes</translation>
    </message>
    <message>
        <source>Show Only This Code</source>
        <translation>Afficher uniquement ce code</translation>
    </message>
    <message>
        <source>Search log codes and details</source>
        <translation>Rechercher dans les codes d&apos;événement et les détails</translation>
    </message>
    <message>
        <source>%1 of %2 entries</source>
        <translation>%1 entrées sur %2</translation>
    </message>
    <message>
        <source>Load From Device</source>
        <translation>Charger depuis l&apos;appareil</translation>
    </message>
    <message>
        <source>Load From File</source>
        <translation>Charger depuis un fichier</translation>
    </message>
    <message>
        <source>Save To File</source>
        <translation>Enregistrer dans un fichier</translation>
    </message>
    <message>
        <source>Export Text File</source>
        <translation>Exporter en fichier texte</translation>
    </message>
    <message>
        <source>Purge Device Log</source>
        <translation>Effacer le journal de l&apos;appareil</translation>
    </message>
    <message>
        <source>Convert RSSI</source>
        <translation>Extraire le RSSI</translation>
    </message>
    <message>
        <source>Export Shown Entries...</source>
        <translation>Exporter les entrées affichées...</translation>
    </message>
    <message>
        <source>Found %1 log entries
</source>
        <translation>%1 entrées de journal trouvées
</translation>
    </message>
    <message>
        <source>(no code)</source>
        <translation>(aucun code)</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>No log entries shown!</source>
        <translation>Aucune entrée de journal affichée !</translation>
    </message>
    <message>
        <source>Export Shown Entries As</source>
        <translation>Exporter les entrées affichées sous</translation>
    </message>
    <message>
        <source>Text Log (*.log);;Text Log (*.txt);;JSON Lines (*.jsonl);;CSV (*.csv)</source>
        <translation>Journal texte (*.log);;Journal texte (*.txt);;JSON Lines (*.jsonl);;CSV (*.csv)</translation>
    </message>
    <message>
        <source>Saving %1 failed:
%2</source>
        <translation>L&apos;enregistrement de %1 a échoué :
%2</translation>
    </message>
    <message>
        <source>%1 saved successfully</source>
        <translation>%1 a été enregistré</translation>
    </message>
    <message>
        <source>%1 shown log entries exported to: %2
</source>
        <translation>%1 entrées de journal affichées exportées vers : %2
</translation>
    </message>
    <message>
        <source>Log loaded from device
</source>
        <translation>Journal chargé depuis l&apos;appareil
</translation>
    </message>
    <message>
        <source>Select Log File</source>
        <translation>Sélectionner un fichier journal</translation>
    </message>
    <message>
        <source>Binary log files (*.bin);;All Files (*.*)</source>
        <translation>Fichiers journaux binaires (*.bin);;Tous les fichiers (*.*)</translation>
    </message>
    <message>
        <source>Could not load log file
%1</source>
        <translation>Impossible de charger le fichier journal
%1</translation>
    </message>
    <message>
        <source>Log loaded from file: %1</source>
        <translation>Journal chargé depuis le fichier : %1</translation>
    </message>
    <message>
        <source>No log loaded!</source>
        <translation>Aucun journal chargé !</translation>
    </message>
    <message>
        <source>Save Log File As</source>
        <translation>Enregistrer le fichier journal sous</translation>
    </message>
    <message>
        <source>Binary Log (*.bin)</source>
        <translation>Journal binaire (*.bin)</translation>
    </message>
    <message>
        <source>Log saved to file: %1
</source>
        <translation>Journal enregistré dans le fichier : %1
</translation>
    </message>
    <message>
        <source>Export Log Text File As</source>
        <translation>Exporter le journal en fichier texte sous</translation>
    </message>
    <message>
        <source>Text Log (*.log);;Text Log (*.txt)</source>
        <translation>Journal texte (*.log);;Journal texte (*.txt)</translation>
    </message>
    <message>
        <source>Log exported to: %1
</source>
        <translation>Journal exporté vers : %1
</translation>
    </message>
    <message>
        <source>This will permanently erase the logs on the connected device. Are you sure you want to continue?</source>
        <translation>Les journaux de l&apos;appareil connecté vont être effacés définitivement. Voulez-vous vraiment continuer ?</translation>
    </message>
    <message>
        <source>System language</source>
        <translation>Langue du système</translation>
    </message>
    <message>
        <source>Quillark ready
</source>
        <translation>Quillark est prêt
</translation>
    </message>
    <message>
        <source>Open System Image</source>
        <translation>Ouvrir l&apos;image système</translation>
    </message>
    <message>
        <source>Open User App</source>
        <translation>Ouvrir l&apos;application utilisateur</translation>
    </message>
    <message>
        <source>Open Network Update</source>
        <translation>Ouvrir les informations réseau</translation>
    </message>
    <message>
        <source>Open BLE Image</source>
        <translation>Ouvrir l&apos;image BLE</translation>
    </message>
    <message>
        <source>Image Files (*.img *.bin);;All Files (*.*)</source>
        <translation>Fichiers image (*.img *.bin);;Tous les fichiers (*.*)</translation>
    </message>
    <message>
        <source>Quillark shows the chosen language from its next start.</source>
        <translation>Quillark affichera la langue choisie à son prochain démarrage.</translation>
    </message>
    <message>
        <source>Export Activity Log As</source>
        <translation>Exporter le journal d&apos;activité sous</translation>
    </message>
    <message>
        <source>Activity log exported to: %1
</source>
        <translation>Journal d&apos;activité exporté vers : %1
</translation>
    </message>
    <message>
        <source>Tracing serial traffic to %1
</source>
        <translation>Enregistrement du trafic série dans %1
</translation>
    </message>
    <message>
        <source>Serial traffic is not traced: %1
</source>
        <translation>Le trafic série n&apos;est pas enregistré : %1
</translation>
    </message>
    <message>
        <source>Cancel Download</source>
        <translation>Annuler le téléchargement</translation>
    </message>
    <message>
        <source>Invalid selection</source>
        <translation>Sélection non valide</translation>
    </message>
    <message>
        <source>Save NetworkUpdate.bin as</source>
        <translation>Enregistrer NetworkUpdate.bin sous</translation>
    </message>
    <message>
        <source>NetworkUpdate (*.bin)</source>
        <translation>NetworkUpdate (*.bin)</translation>
    </message>
    <message>
        <source>Downloading Network Info...</source>
        <translation>Téléchargement des informations réseau...</translation>
    </message>
    <message>
        <source>Cannot create a temporary file: %1</source>
        <translation>Impossible de créer un fichier temporaire : %1</translation>
    </message>
    <message>
        <source>
Downloading latest %1 network information to temp file %2 ... </source>
        <translation>
Téléchargement des dernières informations réseau %1 dans le fichier temporaire %2... </translation>
    </message>
    <message>
        <source>cancelled
</source>
        <translation>annulé
</translation>
    </message>
    <message>
        <source>Download failed</source>
        <translation>Échec du téléchargement</translation>
    </message>
    <message>
        <source>done
</source>
        <translation>terminé
</translation>
    </message>
    <message>
        <source>SDK 1 (Legacy)</source>
        <translation>SDK 1 (ancien)</translation>
    </message>
    <message>
        <source>The device was disconnected; nothing was programmed
</source>
        <translation>L&apos;appareil a été déconnecté ; rien n&apos;a été programmé
</translation>
    </message>
    <message>
        <source>No updates selected</source>
        <translation>Aucune mise à jour sélectionnée</translation>
    </message>
    <message>
        <source>Programming a system image may overwrite the existing user app, and no new user app has been specified. Are you sure you want to continue?</source>
        <translation>La programmation d&apos;une image système peut écraser l&apos;application utilisateur existante, et aucune nouvelle application utilisateur n&apos;a été indiquée. Voulez-vous vraiment continuer ?</translation>
    </message>
    <message>
        <source>File not found: %1</source>
        <translation>Fichier introuvable : %1</translation>
    </message>
    <message>
        <source>No BLE firmware selected</source>
        <translation>Aucun micrologiciel BLE sélectionné</translation>
    </message>
    <message>
        <source>USB ID %1:%2</source>
        <translation>ID USB %1:%2</translation>
    </message>
    <message>
        <source>it is not a USB device</source>
        <translation>ce n&apos;est pas un appareil USB</translation>
    </message>
    <message>
        <source>%1 is not a Tarvexa module or BLE adapter (%2), so Quillark cannot connect to it. Choose the port of your device, or &quot;Auto&quot; and plug the device in.</source>
        <translation>%1 n&apos;est ni un module Tarvexa ni un adaptateur BLE (%2) : Quillark ne peut donc pas s&apos;y connecter. Choisissez le port de votre appareil, ou « Automatique » puis branchez l&apos;appareil.</translation>
    </message>
    <message>
        <source>The log is cut short in its first record: %1 of the 8 bytes of a record header</source>
        <translation>Le journal s&apos;interrompt dans son premier enregistrement : %1 des 8 octets d&apos;un en-tête d&apos;enregistrement</translation>
    </message>
    <message>
        <source>The log is cut short after entry %1: %2 of the 8 bytes of a record header</source>
        <translation>Le journal s&apos;interrompt après l&apos;entrée %1 : %2 des 8 octets d&apos;un en-tête d&apos;enregistrement</translation>
    </message>
    <message>
        <source>The log is cut short in its first record: %1 of %2 bytes of a record</source>
        <translation>Le journal s&apos;interrompt dans son premier enregistrement : %1 des %2 octets d&apos;un enregistrement</translation>
    </message>
    <message>
        <source>The log is cut short after entry %1: %2 of %3 bytes of a record</source>
        <translation>Le journal s&apos;interrompt après l&apos;entrée %1 : %2 des %3 octets d&apos;un enregistrement</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Déconnecter</translation>
    </message>
    <message>
        <source>An update is in progress. Disconnect and leave the module without a complete image?</source>
        <translation>Une mise à jour est en cours. Déconnecter et laisser le module sans image complète ?</translation>
    </message>
    <message>
        <source>Continue Update</source>
        <translation>Poursuivre la mise à jour</translation>
    </message>
    <message>
        <source>Update stopped: the module does not hold a complete image
</source>
        <translation>Mise à jour arrêtée : le module n&apos;a pas d&apos;image complète
</translation>
    </message>
    <message>
        <source>Open Release Package</source>
        <translation>Ouvrir un paquet de version</translation>
    </message>
    <message>
        <source>Release Packages (*.qpkg);;All Files (*.*)</source>
        <translation>Paquets de version (*.qpkg);;Tous les fichiers (*.*)</translation>
    </message>
    <message>
        <source>Release package %1: %2, signed by key %3
</source>
        <translation>Paquet de version %1 : %2, signé par la clé %3
</translation>
    </message>
    <message>
        <source>Release %1, signed by key %2. Trusted comment: %3</source>
        <translation>Version %1, signée par la clé %2. Commentaire de confiance : %3</translation>
    </message>
</context>
<context>
    <name>quillark::ProductionWindow</name>
    <message>
        <source>Capturing</source>
        <translation>Capture</translation>
    </message>
    <message>
        <source>Identifying</source>
        <translation>Identification</translation>
    </message>
    <message>
        <source>Programming</source>
        <translation>Programmation</translation>
    </message>
    <message>
        <source>Purging log</source>
        <translation>Effacement du journal</translation>
    </message>
    <message>
        <source>Boot check</source>
        <translation>Vérification du démarrage</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Terminé</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Échec</translation>
    </message>
    <message>
        <source>Abandoned</source>
        <translation>Abandonné</translation>
    </message>
    <message>
        <source>DUPLICATE ID</source>
        <translation>ID EN DOUBLE</translation>
    </message>
    <message>
        <source>This module ID was programmed before in this result log, or is at another port now</source>
        <translation>Cet ID de module a déjà été programmé dans ce journal des résultats, ou se trouve maintenant sur un autre port</translation>
    </message>
    <message>
        <source>USB %1</source>
        <translation>USB %1</translation>
    </message>
    <message>
        <source>USB location unknown</source>
        <translation>Emplacement USB inconnu</translation>
    </message>
    <message>
        <source>Module ID: %1</source>
        <translation>ID du module : %1</translation>
    </message>
    <message>
        <source>(not read yet)</source>
        <translation>(pas encore lu)</translation>
    </message>
    <message>
        <source>(not read)</source>
        <translation>(non lu)</translation>
    </message>
    <message>
        <source>Programmed; the record is in the result log</source>
        <translation>Programmé ; l&apos;enregistrement est dans le journal des résultats</translation>
    </message>
    <message>
        <source>Waiting for a module</source>
        <translation>En attente d&apos;un module</translation>
    </message>
    <message>
        <source>Time at %1: %2</source>
        <translation>Durée sur %1 : %2</translation>
    </message>
    <message>
        <source>%1: %2, duplicate module ID</source>
        <translation>%1 : %2, ID de module en double</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1 : %2</translation>
    </message>
    <message>
        <source>Module ID %1</source>
        <translation>ID du module %1</translation>
    </message>
    <message>
        <source>State at %1: %2</source>
        <translation>État sur %1 : %2</translation>
    </message>
    <message>
        <source>Progress at %1</source>
        <translation>Progression sur %1</translation>
    </message>
    <message>
        <source>Duplicate module ID at %1</source>
        <translation>ID de module en double sur %1</translation>
    </message>
    <message>
        <source>Production - Tarvexa Quillark</source>
        <translation>Production - Tarvexa Quillark</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Effacer</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Démarrer</translation>
    </message>
    <message>
        <source>Start programming (F5)</source>
        <translation>Lancer la programmation (F5)</translation>
    </message>
    <message>
        <source>S&amp;top</source>
        <translation>&amp;Arrêter</translation>
    </message>
    <message>
        <source>Finish the modules in progress and start no new one; a second Stop abandons them (Shift+F5)</source>
        <translation>Terminer les modules en cours sans en commencer de nouveau ; un second Arrêter les abandonne (Maj+F5)</translation>
    </message>
    <message>
        <source>Counters</source>
        <translation>Compteurs</translation>
    </message>
    <message>
        <source>Modules</source>
        <translation>Modules</translation>
    </message>
    <message>
        <source>No updates selected</source>
        <translation>Aucune mise à jour sélectionnée</translation>
    </message>
    <message>
        <source>File not found: %1</source>
        <translation>Fichier introuvable : %1</translation>
    </message>
    <message>
        <source>Enter the text to wait for on the console after the boot</source>
        <translation>Saisissez le texte à attendre sur la console après le démarrage</translation>
    </message>
    <message>
        <source>Choose the result log file</source>
        <translation>Choisissez le fichier du journal des résultats</translation>
    </message>
    <message>
        <source>Choose the CSV file, or clear &quot;Also write CSV&quot;</source>
        <translation>Choisissez le fichier CSV ou décochez « Écrire aussi un CSV »</translation>
    </message>
    <message>
        <source>Programming a system image may overwrite the existing user app, and no new user app has been specified. Are you sure you want to continue?</source>
        <translation>La programmation d&apos;une image système peut écraser l&apos;application utilisateur existante, et aucune nouvelle application utilisateur n&apos;a été indiquée. Voulez-vous vraiment continuer ?</translation>
    </message>
    <message>
        <source>Result log: %1</source>
        <translation>Journal des résultats : %1</translation>
    </message>
    <message>
        <source>Result log: removed an incomplete last record (%1 bytes) left by an interrupted run</source>
        <translation>Journal des résultats : suppression d&apos;un dernier enregistrement incomplet (%1 octets) laissé par une exécution interrompue</translation>
    </message>
    <message>
        <source>No module port present</source>
        <translation>Aucun port de module présent</translation>
    </message>
    <message>
        <source>Watching for modules: plug them in</source>
        <translation>En attente de modules : branchez-les</translation>
    </message>
    <message numerus="yes">
        <source>Programming %n module(s)</source>
        <translation>
            <numerusform>Programmation de %n module</numerusform>
            <numerusform>Programmation de %n modules</numerusform>
        </translation>
    </message>
    <message>
        <source>Stopping</source>
        <translation>Arrêt en cours</translation>
    </message>
    <message>
        <source>Finishing the modules in progress at %1. Stop again abandons them.</source>
        <translation>Finalisation des modules en cours sur %1. Arrêter à nouveau les abandonne.</translation>
    </message>
    <message>
        <source>Abandoning the modules in progress at %1</source>
        <translation>Abandon des modules en cours sur %1</translation>
    </message>
    <message>
        <source>%1; no new modules are started</source>
        <translation>%1 ; aucun nouveau module n&apos;est démarré</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Arrêté</translation>
    </message>
    <message>
        <source>Finished</source>
        <translation>Terminé</translation>
    </message>
    <message>
        <source>Programmed</source>
        <translation>Programmés</translation>
    </message>
    <message>
        <source>Duplicates</source>
        <translation>Doublons</translation>
    </message>
    <message>
        <source>Yield</source>
        <translation>Rendement</translation>
    </message>
    <message>
        <source>%1 %</source>
        <translation>%1 %</translation>
    </message>
    <message>
        <source>n/a</source>
        <translation>n/d</translation>
    </message>
    <message>
        <source>Modules per hour</source>
        <translation>Modules par heure</translation>
    </message>
    <message>
        <source>(none chosen)</source>
        <translation>(aucun choisi)</translation>
    </message>
    <message>
        <source>Modules are being programmed at %1. Abandon them and close the window?</source>
        <translation>Des modules sont en cours de programmation sur %1. Les abandonner et fermer la fenêtre ?</translation>
    </message>
    <message>
        <source>Production...</source>
        <translation>Production...</translation>
    </message>
    <message>
        <source>Program many modules at once (Ctrl+Shift+P)</source>
        <translation>Programmer plusieurs modules à la fois (Ctrl+Maj+P)</translation>
    </message>
    <message>
        <source>Production</source>
        <translation>Production</translation>
    </message>
    <message>
        <source>Images (*.bin);;All files (*)</source>
        <translation>Images (*.bin);;Tous les fichiers (*)</translation>
    </message>
    <message>
        <source>%1 &lt;b&gt;%2&lt;/b&gt;</source>
        <extracomment>A counter: its name (%1) and its value in bold (%2).</extracomment>
        <translation>%1 &lt;b&gt;%2&lt;/b&gt;</translation>
    </message>
    <message>
        <source>The line database&apos;s password goes in ~/.pgpass or a service file, not in the URL: the window keeps its set-up in the settings</source>
        <translation>Le mot de passe de la base de données de la ligne se met dans ~/.pgpass ou un fichier de service, pas dans l&apos;URL : la fenêtre conserve sa configuration dans les paramètres</translation>
    </message>
    <message numerus="yes">
        <source>%n record(s) wait in %1 for the line database; they are delivered at the next start</source>
        <translation>
            <numerusform>%n enregistrement attend dans %1 la base de données de la ligne ; il sera transmis au prochain démarrage</numerusform>
            <numerusform>%n enregistrements attendent dans %1 la base de données de la ligne ; ils seront transmis au prochain démarrage</numerusform>
        </translation>
    </message>
    <message>
        <source>Release Packages (*.qpkg);;All files (*)</source>
        <translation>Paquets de version (*.qpkg);;Tous les fichiers (*)</translation>
    </message>
    <message>
        <source>Choose either a release package or image files, not both.</source>
        <translation>Choisissez un paquet de version ou des fichiers image, pas les deux.</translation>
    </message>
    <message>
        <source>Only signed release packages are programmed here: choose a release package instead of image files.</source>
        <translation>Seuls des paquets de version signés sont programmés ici : choisissez un paquet de version au lieu de fichiers image.</translation>
    </message>
</context>
<context>
    <name>quillark::RSSIViewDialog</name>
    <message numerus="yes">
        <source>Chart of the %n RSSI values in log order, in dBm</source>
        <translation>
            <numerusform>Graphique de %n valeur RSSI dans l&apos;ordre du journal, en dBm</numerusform>
            <numerusform>Graphique des %n valeurs RSSI dans l&apos;ordre du journal, en dBm</numerusform>
        </translation>
    </message>
    <message>
        <source>Histogram of the RSSI values, number of values per %1 dBm bin</source>
        <translation>Histogramme des valeurs RSSI, nombre de valeurs par classe de %1 dBm</translation>
    </message>
    <message>
        <source>No RSSI data!</source>
        <translation>Aucune donnée RSSI !</translation>
    </message>
    <message>
        <source>Save RSSI Log As</source>
        <translation>Enregistrer le journal RSSI sous</translation>
    </message>
    <message>
        <source>Text Log (*.log);;Text Log (*.txt)</source>
        <translation>Journal texte (*.log);;Journal texte (*.txt)</translation>
    </message>
    <message>
        <source>Saving %1 failed:
%2</source>
        <translation>L&apos;enregistrement de %1 a échoué :
%2</translation>
    </message>
    <message>
        <source>%1 saved successfully</source>
        <translation>%1 a été enregistré</translation>
    </message>
</context>
</TS>
