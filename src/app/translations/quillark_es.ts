<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es" sourcelanguage="en">
<context>
    <name>LogActivityChart</name>
    <message>
        <source>Other codes</source>
        <translation>Otros códigos</translation>
    </message>
    <message>
        <source>(no code)</source>
        <translation>(sin código)</translation>
    </message>
    <message>
        <source>Entries over time (none with a time)</source>
        <translation>Entradas a lo largo del tiempo (ninguna tiene hora)</translation>
    </message>
    <message>
        <source>Entries per hour by log code (UTC)</source>
        <translation>Entradas por hora según el código de evento (UTC)</translation>
    </message>
    <message>
        <source>Entries per day by log code (UTC)</source>
        <translation>Entradas por día según el código de evento (UTC)</translation>
    </message>
    <message>
        <source>Entries per week by log code (UTC)</source>
        <translation>Entradas por semana según el código de evento (UTC)</translation>
    </message>
    <message>
        <source>Entries per month by log code (UTC)</source>
        <translation>Entradas por mes según el código de evento (UTC)</translation>
    </message>
    <message>
        <source>Entries per year by log code (UTC)</source>
        <translation>Entradas por año según el código de evento (UTC)</translation>
    </message>
</context>
<context>
    <name>ProductionSetup</name>
    <message>
        <source>Set-up</source>
        <translation>Configuración</translation>
    </message>
    <message>
        <source>System Image</source>
        <translation>Imagen del sistema</translation>
    </message>
    <message>
        <source>(skip)</source>
        <translation>(omitir)</translation>
    </message>
    <message>
        <source>Open System Image</source>
        <translation>Abrir imagen del sistema</translation>
    </message>
    <message>
        <source>User App</source>
        <translation>Aplicación de usuario</translation>
    </message>
    <message>
        <source>Open User App</source>
        <translation>Abrir aplicación de usuario</translation>
    </message>
    <message>
        <source>Network Info</source>
        <translation>Información de red</translation>
    </message>
    <message>
        <source>Open Network Info</source>
        <translation>Abrir información de red</translation>
    </message>
    <message>
        <source>Merged File</source>
        <translation>Archivo combinado</translation>
    </message>
    <message>
        <source>Open Merged File</source>
        <translation>Abrir archivo combinado</translation>
    </message>
    <message>
        <source>Ports</source>
        <translation>Puertos</translation>
    </message>
    <message>
        <source>Every module port present</source>
        <translation>Cada puerto de módulo presente</translation>
    </message>
    <message>
        <source>Program each module as it is plugged in</source>
        <translation>Programar cada módulo al conectarlo</translation>
    </message>
    <message>
        <source>Result Log</source>
        <translation>Registro de resultados</translation>
    </message>
    <message>
        <source>JSON Lines file, appended to</source>
        <translation>Archivo JSON Lines, se añade al final</translation>
    </message>
    <message>
        <source>Choose the Result Log</source>
        <translation>Elegir el registro de resultados</translation>
    </message>
    <message>
        <source>Also write CSV</source>
        <translation>Escribir también CSV</translation>
    </message>
    <message>
        <source>CSV file</source>
        <translation>Archivo CSV</translation>
    </message>
    <message>
        <source>Choose the CSV File</source>
        <translation>Elegir el archivo CSV</translation>
    </message>
    <message>
        <source>Line Database</source>
        <translation>Base de datos de la línea</translation>
    </message>
    <message>
        <source>none, or postgresql://user@host/database or sqlite:FILE</source>
        <translation>ninguna, o postgresql://user@host/database o sqlite:ARCHIVO</translation>
    </message>
    <message>
        <source>Line database</source>
        <translation>Base de datos de la línea</translation>
    </message>
    <message>
        <source>Station</source>
        <translation>Estación</translation>
    </message>
    <message>
        <source>Station name</source>
        <translation>Nombre de la estación</translation>
    </message>
    <message>
        <source>Refuse duplicates</source>
        <translation>Rechazar duplicados</translation>
    </message>
    <message>
        <source>A module whose ID was programmed before is not programmed again; otherwise it is marked</source>
        <translation>Un módulo cuyo ID ya se programó no se programa de nuevo; si no, se marca como duplicado</translation>
    </message>
    <message>
        <source>After programming</source>
        <translation>Tras la programación</translation>
    </message>
    <message>
        <source>Purge logs after programming</source>
        <translation>Borrar los registros tras la programación</translation>
    </message>
    <message>
        <source>Boot and wait for</source>
        <translation>Arrancar y esperar</translation>
    </message>
    <message>
        <source>text on the console</source>
        <translation>texto en la consola</translation>
    </message>
    <message>
        <source>Text to wait for after the boot</source>
        <translation>Texto que se espera tras el arranque</translation>
    </message>
    <message>
        <source>within</source>
        <translation>en un plazo de</translation>
    </message>
    <message>
        <source>Boot time-out in seconds</source>
        <translation>Tiempo límite de arranque en segundos</translation>
    </message>
    <message>
        <source> s</source>
        <translation> s</translation>
    </message>
    <message>
        <source>Release package</source>
        <translation>Paquete de versión</translation>
    </message>
    <message>
        <source>(image files)</source>
        <translation>(archivos de imagen)</translation>
    </message>
    <message>
        <source>Open Release Package</source>
        <translation>Abrir paquete de versión</translation>
    </message>
    <message>
        <source>Refuse image files that do not come from a signed release package</source>
        <translation>Rechazar los archivos de imagen que no vengan de un paquete de versión firmado</translation>
    </message>
    <message>
        <source>Only signed release packages</source>
        <translation>Solo paquetes de versión firmados</translation>
    </message>
</context>
<context>
    <name>RSSIViewDialog</name>
    <message>
        <source>RSSI View</source>
        <translation>Vista de RSSI</translation>
    </message>
    <message>
        <source>Save To File</source>
        <translation>Guardar en archivo</translation>
    </message>
    <message>
        <source>RSSI values</source>
        <translation>Valores de RSSI</translation>
    </message>
    <message>
        <source>No RSSI data</source>
        <translation>No hay datos de RSSI</translation>
    </message>
    <message>
        <source>Note: RSSI log values are not validated. Be sure to independently verify correctness of data.</source>
        <translation>Nota: los valores de RSSI del registro no están validados. Compruebe por su cuenta que los datos son correctos.</translation>
    </message>
    <message>
        <source>RSSI values in log order</source>
        <translation>Valores de RSSI en el orden del registro</translation>
    </message>
    <message>
        <source>value number</source>
        <translation>número de valor</translation>
    </message>
    <message>
        <source>dBm</source>
        <translation>dBm</translation>
    </message>
    <message>
        <source>RSSI distribution (bins of %1 dB)</source>
        <translation>Distribución de RSSI (intervalos de %1 dB)</translation>
    </message>
    <message>
        <source>values</source>
        <translation>valores</translation>
    </message>
    <message>
        <source>count</source>
        <translation>cantidad</translation>
    </message>
    <message>
        <source>%1 dBm</source>
        <translation>%1 dBm</translation>
    </message>
    <message>
        <source>%1 to %2 dBm</source>
        <translation>%1 a %2 dBm</translation>
    </message>
    <message>
        <source>No RSSI values</source>
        <translation>No hay valores de RSSI</translation>
    </message>
    <message numerus="yes">
        <source>%n values in log order, from %1 to %2 dBm</source>
        <translation>
            <numerusform>%n valor en el orden del registro, de %1 a %2 dBm</numerusform>
            <numerusform>%n valores en el orden del registro, de %1 a %2 dBm</numerusform>
        </translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>Values per bin: %1</source>
        <translation>Valores por intervalo: %1</translation>
    </message>
</context>
<context>
    <name>TarvexaModuleUpdate</name>
    <message>
        <source>Please connect/reconnect the USB cable</source>
        <translation>Conecte o vuelva a conectar el cable USB</translation>
    </message>
    <message>
        <source>Resetting Tarvexa device</source>
        <translation>Reiniciando el dispositivo Tarvexa</translation>
    </message>
    <message>
        <source>Please reset the device</source>
        <translation>Reinicie el dispositivo</translation>
    </message>
</context>
<context>
    <name>common_dialogs</name>
    <message>
        <source>Info</source>
        <translation>Información</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Device Connection</source>
        <translation>Conexión del dispositivo</translation>
    </message>
    <message>
        <source>Select Device</source>
        <translation>Seleccionar dispositivo</translation>
    </message>
    <message>
        <source>Select Device...</source>
        <translation>Seleccionar dispositivo...</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Actualizar</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Ayuda</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Conectar</translation>
    </message>
    <message>
        <source>Not Connected</source>
        <translation>No conectado</translation>
    </message>
    <message>
        <source>Module ID</source>
        <translation>ID del módulo</translation>
    </message>
    <message>
        <source>N/A</source>
        <translation>N/D</translation>
    </message>
    <message>
        <source>Registration Code</source>
        <translation>Código de registro</translation>
    </message>
    <message>
        <source>Module Type</source>
        <translation>Tipo de módulo</translation>
    </message>
    <message>
        <source>Sections</source>
        <translation>Secciones</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Actualización</translation>
    </message>
    <message>
        <source>System Image</source>
        <translation>Imagen del sistema</translation>
    </message>
    <message>
        <source>(skip)</source>
        <translation>(omitir)</translation>
    </message>
    <message>
        <source>Open SystemImage</source>
        <translation>Abrir imagen del sistema</translation>
    </message>
    <message>
        <source>Browse System Image</source>
        <translation>Buscar imagen del sistema</translation>
    </message>
    <message>
        <source>System Image progress</source>
        <translation>Progreso de la imagen del sistema</translation>
    </message>
    <message>
        <source>User App</source>
        <translation>Aplicación de usuario</translation>
    </message>
    <message>
        <source>Open UserApp</source>
        <translation>Abrir aplicación de usuario</translation>
    </message>
    <message>
        <source>Browse User App</source>
        <translation>Buscar aplicación de usuario</translation>
    </message>
    <message>
        <source>User App progress</source>
        <translation>Progreso de la aplicación de usuario</translation>
    </message>
    <message>
        <source>Network Info</source>
        <translation>Información de red</translation>
    </message>
    <message>
        <source>Network Info file</source>
        <translation>Archivo de información de red</translation>
    </message>
    <message>
        <source>Open NetworkUpdate</source>
        <translation>Abrir información de red</translation>
    </message>
    <message>
        <source>Browse Network Info file</source>
        <translation>Buscar archivo de información de red</translation>
    </message>
    <message>
        <source>Download the latest NetworkUpdate.bin</source>
        <translation>Descargar el NetworkUpdate.bin más reciente</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Descargar</translation>
    </message>
    <message>
        <source>Network Info progress</source>
        <translation>Progreso de la información de red</translation>
    </message>
    <message>
        <source>Automatically boot after programming</source>
        <translation>Arrancar automáticamente tras la programación</translation>
    </message>
    <message>
        <source>Automatically purge logs after programming</source>
        <translation>Borrar automáticamente los registros tras la programación</translation>
    </message>
    <message>
        <source>BLE Image</source>
        <translation>Imagen BLE</translation>
    </message>
    <message>
        <source>Browse BLE Image</source>
        <translation>Buscar imagen BLE</translation>
    </message>
    <message>
        <source>BLE Image progress</source>
        <translation>Progreso de la imagen BLE</translation>
    </message>
    <message>
        <source>Update Device</source>
        <translation>Actualizar dispositivo</translation>
    </message>
    <message>
        <source>Device Output</source>
        <translation>Salida del dispositivo</translation>
    </message>
    <message>
        <source>Boot Device</source>
        <translation>Arrancar dispositivo</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Borrar</translation>
    </message>
    <message>
        <source>Device console</source>
        <translation>Consola del dispositivo</translation>
    </message>
    <message>
        <source>Boot device to view output...</source>
        <translation>Arranque el dispositivo para ver la salida...</translation>
    </message>
    <message>
        <source>Device Logs</source>
        <translation>Registros del dispositivo</translation>
    </message>
    <message>
        <source>Load</source>
        <translation>Cargar</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Guardar</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Opciones</translation>
    </message>
    <message>
        <source>Log loading</source>
        <translation>Cargando el registro</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Buscar</translation>
    </message>
    <message>
        <source>Text in log code or detail</source>
        <translation>Texto del código de evento o del detalle</translation>
    </message>
    <message>
        <source>From</source>
        <translation>Desde</translation>
    </message>
    <message>
        <source>Show only the entries of this time range (UTC)</source>
        <translation>Mostrar solo las entradas de este intervalo de tiempo (UTC)</translation>
    </message>
    <message>
        <source>Entries from (UTC)</source>
        <translation>Entradas desde (UTC)</translation>
    </message>
    <message>
        <source>to</source>
        <translation>hasta</translation>
    </message>
    <message>
        <source>Entries until (UTC)</source>
        <translation>Entradas hasta (UTC)</translation>
    </message>
    <message>
        <source>Log codes shown</source>
        <translation>Códigos de evento mostrados</translation>
    </message>
    <message>
        <source>Tick the log codes to show; the number of entries of each is in brackets</source>
        <translation>Marque los códigos de evento que desea mostrar; el número de entradas de cada uno aparece entre paréntesis</translation>
    </message>
    <message>
        <source>Device log entries</source>
        <translation>Entradas del registro del dispositivo</translation>
    </message>
    <message>
        <source>Activity</source>
        <translation>Actividad</translation>
    </message>
    <message>
        <source>Export...</source>
        <translation>Exportar...</translation>
    </message>
    <message>
        <source>Record every byte sent to and received from the device, with the port&apos;s events, in a trace file (from the next connection on)</source>
        <translation>Registrar cada byte enviado al dispositivo y recibido de él, con los eventos del puerto, en un archivo de traza (a partir de la próxima conexión)</translation>
    </message>
    <message>
        <source>Trace serial traffic</source>
        <translation>Registrar el tráfico serie</translation>
    </message>
    <message>
        <source>Records the serial traffic of each connection in a trace file; the file&apos;s path is written to the activity log</source>
        <translation>Registra el tráfico serie de cada conexión en un archivo de traza; la ruta del archivo se escribe en el registro de actividad</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Idioma</translation>
    </message>
    <message>
        <source>The language of the window; a new choice takes effect when Quillark starts again</source>
        <translation>El idioma de la ventana; una nueva elección se aplica cuando Quillark se vuelve a iniciar</translation>
    </message>
    <message>
        <source>Activity log</source>
        <translation>Registro de actividad</translation>
    </message>
    <message>
        <source>Update Latest SDK 2</source>
        <translation>Actualizar (última SDK 2)</translation>
    </message>
    <message>
        <source>Update Latest SDK 1 (Legacy)</source>
        <translation>Actualizar (última SDK 1, heredado)</translation>
    </message>
    <message>
        <source>Skip Update</source>
        <translation>No actualizar</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>Manual</translation>
    </message>
    <message>
        <source>Browse Image Downloads</source>
        <translation>Ver descargas de imágenes</translation>
    </message>
    <message>
        <source>Browse User App Downloads</source>
        <translation>Ver descargas de aplicaciones de usuario</translation>
    </message>
    <message>
        <source>Browse BLE Image Downloads</source>
        <translation>Ver descargas de imágenes BLE</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Connecting... </source>
        <translation>Conectando... </translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Desconectar</translation>
    </message>
    <message>
        <source>Connected - Ready</source>
        <translation>Conectado: listo</translation>
    </message>
    <message>
        <source>Disconnecting...</source>
        <translation>Desconectando...</translation>
    </message>
    <message>
        <source>Connected - Update In Progress</source>
        <translation>Conectado: actualización en curso</translation>
    </message>
    <message>
        <source>Connected - Device Running</source>
        <translation>Conectado: dispositivo en marcha</translation>
    </message>
    <message>
        <source>Connected - Log Loading</source>
        <translation>Conectado: cargando el registro</translation>
    </message>
    <message>
        <source>Program the images of a signed release package</source>
        <translation>Programar las imágenes de un paquete de versión firmado</translation>
    </message>
    <message>
        <source>Open Release Package...</source>
        <translation>Abrir paquete de versión...</translation>
    </message>
    <message>
        <source>Program image files chosen one by one again</source>
        <translation>Volver a programar archivos de imagen elegidos uno por uno</translation>
    </message>
    <message>
        <source>Close Package</source>
        <translation>Cerrar paquete</translation>
    </message>
</context>
<context>
    <name>networkVersionDialog</name>
    <message>
        <source>Select Network Info Version</source>
        <translation>Seleccionar la versión de la información de red</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Versión</translation>
    </message>
    <message>
        <source>SDK 2.0+ Default</source>
        <translation>SDK 2.0+ predeterminado</translation>
    </message>
    <message>
        <source>SDK 2.0+ Warm Start</source>
        <translation>SDK 2.0+ arranque en caliente</translation>
    </message>
    <message>
        <source>SDK 2.0+ Cold Start</source>
        <translation>SDK 2.0+ arranque en frío</translation>
    </message>
    <message>
        <source>SDK 1.5.6 (or earlier)</source>
        <translation>SDK 1.5.6 (o anterior)</translation>
    </message>
</context>
<context>
    <name>quillark::LogActivityChart</name>
    <message>
        <source>%1
%2: %3 entries
Click to show this time range</source>
        <translation>%1
%2: %3 entradas
Haga clic para mostrar este intervalo de tiempo</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1: %2 entries from %3 to %4. %5</source>
        <translation>%1: %2 entradas del %3 al %4. %5</translation>
    </message>
</context>
<context>
    <name>quillark::LogTableModel</name>
    <message>
        <source>Timestamp</source>
        <translation>Marca de tiempo</translation>
    </message>
    <message>
        <source>Log Code</source>
        <translation>Código de evento</translation>
    </message>
    <message>
        <source>Detail</source>
        <translation>Detalle</translation>
    </message>
</context>
<context>
    <name>quillark::MainWindow</name>
    <message>
        <source>Select &quot;Auto&quot; for devices that don&apos;t have dedicated reset functions or buttons - i.e. Tarvexa Pindle, Tarvexa Tornsel, or custom boards depending on the design.

If the serial port is known and manual reset is possible, then select &quot;Manual&quot; and choose the port.</source>
        <translation>Seleccione «Automático» para los dispositivos sin funciones ni botones de reinicio propios, por ejemplo Tarvexa Pindle, Tarvexa Tornsel o, según su diseño, placas personalizadas.

Si se conoce el puerto serie y es posible reiniciar a mano, seleccione «Manual» y elija el puerto.</translation>
    </message>
    <message>
        <source>Auto</source>
        <comment>the device list entry that waits for a newly plugged device</comment>
        <translation>Automático</translation>
    </message>
    <message>
        <source>Attempting to connecting to %1
</source>
        <translation>Intentando conectar con %1
</translation>
    </message>
    <message>
        <source> cancelled
</source>
        <translation> cancelado
</translation>
    </message>
    <message>
        <source>Disconnecting
</source>
        <translation>Desconectando
</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Ayuda</translation>
    </message>
    <message>
        <source>No device connected</source>
        <translation>No hay ningún dispositivo conectado</translation>
    </message>
    <message>
        <source>Connected
</source>
        <translation>Conectado
</translation>
    </message>
    <message>
        <source>Error: invalid chip_type
</source>
        <translation>Error: chip_type no válido
</translation>
    </message>
    <message>
        <source>Module ID: %1
</source>
        <translation>ID del módulo: %1
</translation>
    </message>
    <message>
        <source>Registration Code: %1
</source>
        <translation>Código de registro: %1
</translation>
    </message>
    <message>
        <source>Module Type: %1
</source>
        <translation>Tipo de módulo: %1
</translation>
    </message>
    <message>
        <source>Error: %1
</source>
        <translation>Error: %1
</translation>
    </message>
    <message>
        <source>Connecting to %1... </source>
        <translation>Conectando con %1... </translation>
    </message>
    <message>
        <source>The serial worker has not stopped %1 ms after it was asked to; waiting for it
</source>
        <translation>El proceso serie no se ha detenido %1 ms después de pedírselo; esperando a que lo haga
</translation>
    </message>
    <message>
        <source>Connection Lost</source>
        <translation>Conexión perdida</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copiar</translation>
    </message>
    <message>
        <source>Show All Codes</source>
        <translation>Mostrar todos los códigos</translation>
    </message>
    <message>
        <source>Show Only This Code</source>
        <translation>Mostrar solo este código</translation>
    </message>
    <message>
        <source>Search log codes and details</source>
        <translation>Buscar en los códigos de evento y los detalles</translation>
    </message>
    <message>
        <source>%1 of %2 entries</source>
        <translation>%1 de %2 entradas</translation>
    </message>
    <message>
        <source>Load From Device</source>
        <translation>Cargar desde el dispositivo</translation>
    </message>
    <message>
        <source>Load From File</source>
        <translation>Cargar desde archivo</translation>
    </message>
    <message>
        <source>Save To File</source>
        <translation>Guardar en archivo</translation>
    </message>
    <message>
        <source>Export Text File</source>
        <translation>Exportar archivo de texto</translation>
    </message>
    <message>
        <source>Purge Device Log</source>
        <translation>Borrar el registro del dispositivo</translation>
    </message>
    <message>
        <source>Convert RSSI</source>
        <translation>Extraer RSSI</translation>
    </message>
    <message>
        <source>Export Shown Entries...</source>
        <translation>Exportar las entradas mostradas...</translation>
    </message>
    <message>
        <source>Found %1 log entries
</source>
        <translation>Se encontraron %1 entradas de registro
</translation>
    </message>
    <message>
        <source>(no code)</source>
        <translation>(sin código)</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>No log entries shown!</source>
        <translation>¡No se muestra ninguna entrada de registro!</translation>
    </message>
    <message>
        <source>Export Shown Entries As</source>
        <translation>Exportar las entradas mostradas como</translation>
    </message>
    <message>
        <source>Text Log (*.log);;Text Log (*.txt);;JSON Lines (*.jsonl);;CSV (*.csv)</source>
        <translation>Registro de texto (*.log);;Registro de texto (*.txt);;JSON Lines (*.jsonl);;CSV (*.csv)</translation>
    </message>
    <message>
        <source>Saving %1 failed:
%2</source>
        <translation>No se pudo guardar %1:
%2</translation>
    </message>
    <message>
        <source>%1 saved successfully</source>
        <translation>%1 se guardó correctamente</translation>
    </message>
    <message>
        <source>%1 shown log entries exported to: %2
</source>
        <translation>%1 entradas de registro mostradas exportadas a: %2
</translation>
    </message>
    <message>
        <source>Log loaded from device
</source>
        <translation>Registro cargado desde el dispositivo
</translation>
    </message>
    <message>
        <source>Select Log File</source>
        <translation>Seleccionar archivo de registro</translation>
    </message>
    <message>
        <source>Binary log files (*.bin);;All Files (*.*)</source>
        <translation>Archivos de registro binarios (*.bin);;Todos los archivos (*.*)</translation>
    </message>
    <message>
        <source>Could not load log file
%1</source>
        <translation>No se pudo cargar el archivo de registro
%1</translation>
    </message>
    <message>
        <source>Log loaded from file: %1</source>
        <translation>Registro cargado desde el archivo: %1</translation>
    </message>
    <message>
        <source>No log loaded!</source>
        <translation>¡No hay ningún registro cargado!</translation>
    </message>
    <message>
        <source>Save Log File As</source>
        <translation>Guardar archivo de registro como</translation>
    </message>
    <message>
        <source>Binary Log (*.bin)</source>
        <translation>Registro binario (*.bin)</translation>
    </message>
    <message>
        <source>Log saved to file: %1
</source>
        <translation>Registro guardado en el archivo: %1
</translation>
    </message>
    <message>
        <source>Export Log Text File As</source>
        <translation>Exportar el registro como archivo de texto</translation>
    </message>
    <message>
        <source>Text Log (*.log);;Text Log (*.txt)</source>
        <translation>Registro de texto (*.log);;Registro de texto (*.txt)</translation>
    </message>
    <message>
        <source>Log exported to: %1
</source>
        <translation>Registro exportado a: %1
</translation>
    </message>
    <message>
        <source>This will permanently erase the logs on the connected device. Are you sure you want to continue?</source>
        <translation>Se borrarán de forma permanente los registros del dispositivo conectado. ¿Seguro que desea continuar?</translation>
    </message>
    <message>
        <source>System language</source>
        <translation>Idioma del sistema</translation>
    </message>
    <message>
        <source>Quillark ready
</source>
        <translation>Quillark está listo
</translation>
    </message>
    <message>
        <source>Open System Image</source>
        <translation>Abrir imagen del sistema</translation>
    </message>
    <message>
        <source>Open User App</source>
        <translation>Abrir aplicación de usuario</translation>
    </message>
    <message>
        <source>Open Network Update</source>
        <translation>Abrir información de red</translation>
    </message>
    <message>
        <source>Open BLE Image</source>
        <translation>Abrir imagen BLE</translation>
    </message>
    <message>
        <source>Image Files (*.img *.bin);;All Files (*.*)</source>
        <translation>Archivos de imagen (*.img *.bin);;Todos los archivos (*.*)</translation>
    </message>
    <message>
        <source>Quillark shows the chosen language from its next start.</source>
        <translation>Quillark mostrará el idioma elegido a partir del próximo inicio.</translation>
    </message>
    <message>
        <source>Export Activity Log As</source>
        <translation>Exportar el registro de actividad como</translation>
    </message>
    <message>
        <source>Activity log exported to: %1
</source>
        <translation>Registro de actividad exportado a: %1
</translation>
    </message>
    <message>
        <source>Tracing serial traffic to %1
</source>
        <translation>Registrando el tráfico serie en %1
</translation>
    </message>
    <message>
        <source>Serial traffic is not traced: %1
</source>
        <translation>El tráfico serie no se registra: %1
</translation>
    </message>
    <message>
        <source>Cancel Download</source>
        <translation>Cancelar descarga</translation>
    </message>
    <message>
        <source>Invalid selection</source>
        <translation>Selección no válida</translation>
    </message>
    <message>
        <source>Save NetworkUpdate.bin as</source>
        <translation>Guardar NetworkUpdate.bin como</translation>
    </message>
    <message>
        <source>NetworkUpdate (*.bin)</source>
        <translation>NetworkUpdate (*.bin)</translation>
    </message>
    <message>
        <source>Downloading Network Info...</source>
        <translation>Descargando la información de red...</translation>
    </message>
    <message>
        <source>Cannot create a temporary file: %1</source>
        <translation>No se puede crear un archivo temporal: %1</translation>
    </message>
    <message>
        <source>
Downloading latest %1 network information to temp file %2 ... </source>
        <translation>
Descargando la información de red %1 más reciente en el archivo temporal %2... </translation>
    </message>
    <message>
        <source>cancelled
</source>
        <translation>cancelado
</translation>
    </message>
    <message>
        <source>Download failed</source>
        <translation>La descarga falló</translation>
    </message>
    <message>
        <source>done
</source>
        <translation>hecho
</translation>
    </message>
    <message>
        <source>SDK 1 (Legacy)</source>
        <translation>SDK 1 (heredado)</translation>
    </message>
    <message>
        <source>The device was disconnected; nothing was programmed
</source>
        <translation>El dispositivo se desconectó; no se programó nada
</translation>
    </message>
    <message>
        <source>No updates selected</source>
        <translation>No se ha seleccionado ninguna actualización</translation>
    </message>
    <message>
        <source>Programming a system image may overwrite the existing user app, and no new user app has been specified. Are you sure you want to continue?</source>
        <translation>Programar una imagen del sistema puede sobrescribir la aplicación de usuario existente y no se ha indicado ninguna aplicación de usuario nueva. ¿Seguro que desea continuar?</translation>
    </message>
    <message>
        <source>File not found: %1</source>
        <translation>Archivo no encontrado: %1</translation>
    </message>
    <message>
        <source>No BLE firmware selected</source>
        <translation>No se ha seleccionado ningún firmware BLE</translation>
    </message>
    <message>
        <source>USB ID %1:%2</source>
        <translation>ID USB %1:%2</translation>
    </message>
    <message>
        <source>it is not a USB device</source>
        <translation>no es un dispositivo USB</translation>
    </message>
    <message>
        <source>%1 is not a Tarvexa module or BLE adapter (%2), so Quillark cannot connect to it. Choose the port of your device, or &quot;Auto&quot; and plug the device in.</source>
        <translation>%1 no es un módulo Tarvexa ni un adaptador BLE (%2), así que Quillark no puede conectarse a él. Elija el puerto de su dispositivo, o «Automático», y conecte el dispositivo.</translation>
    </message>
    <message>
        <source>The log is cut short in its first record: %1 of the 8 bytes of a record header</source>
        <translation>El registro se corta en su primer bloque: %1 de los 8 bytes de la cabecera de un bloque</translation>
    </message>
    <message>
        <source>The log is cut short after entry %1: %2 of the 8 bytes of a record header</source>
        <translation>El registro se corta tras la entrada %1: %2 de los 8 bytes de la cabecera de un bloque</translation>
    </message>
    <message>
        <source>The log is cut short in its first record: %1 of %2 bytes of a record</source>
        <translation>El registro se corta en su primer bloque: %1 de %2 bytes de un bloque</translation>
    </message>
    <message>
        <source>The log is cut short after entry %1: %2 of %3 bytes of a record</source>
        <translation>El registro se corta tras la entrada %1: %2 de %3 bytes de un bloque</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Desconectar</translation>
    </message>
    <message>
        <source>An update is in progress. Disconnect and leave the module without a complete image?</source>
        <translation>Hay una actualización en curso. ¿Desconectar y dejar el módulo sin una imagen completa?</translation>
    </message>
    <message>
        <source>Continue Update</source>
        <translation>Continuar la actualización</translation>
    </message>
    <message>
        <source>Update stopped: the module does not hold a complete image
</source>
        <translation>Actualización detenida: el módulo no tiene una imagen completa
</translation>
    </message>
    <message>
        <source>Open Release Package</source>
        <translation>Abrir paquete de versión</translation>
    </message>
    <message>
        <source>Release Packages (*.qpkg);;All Files (*.*)</source>
        <translation>Paquetes de versión (*.qpkg);;Todos los archivos (*.*)</translation>
    </message>
    <message>
        <source>Release package %1: %2, signed by key %3
</source>
        <translation>Paquete de versión %1: %2, firmado con la clave %3
</translation>
    </message>
    <message>
        <source>Release %1, signed by key %2. Trusted comment: %3</source>
        <translation>Versión %1, firmada con la clave %2. Comentario de confianza: %3</translation>
    </message>
</context>
<context>
    <name>quillark::ProductionWindow</name>
    <message>
        <source>Capturing</source>
        <translation>Captura</translation>
    </message>
    <message>
        <source>Identifying</source>
        <translation>Identificación</translation>
    </message>
    <message>
        <source>Programming</source>
        <translation>Programación</translation>
    </message>
    <message>
        <source>Purging log</source>
        <translation>Borrado del registro</translation>
    </message>
    <message>
        <source>Boot check</source>
        <translation>Comprobación de arranque</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Completado</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Fallido</translation>
    </message>
    <message>
        <source>Abandoned</source>
        <translation>Abandonado</translation>
    </message>
    <message>
        <source>DUPLICATE ID</source>
        <translation>ID DUPLICADO</translation>
    </message>
    <message>
        <source>This module ID was programmed before in this result log, or is at another port now</source>
        <translation>Este ID de módulo ya se programó en este registro de resultados, o está ahora en otro puerto</translation>
    </message>
    <message>
        <source>USB %1</source>
        <translation>USB %1</translation>
    </message>
    <message>
        <source>USB location unknown</source>
        <translation>Ubicación USB desconocida</translation>
    </message>
    <message>
        <source>Module ID: %1</source>
        <translation>ID del módulo: %1</translation>
    </message>
    <message>
        <source>(not read yet)</source>
        <translation>(aún no leído)</translation>
    </message>
    <message>
        <source>(not read)</source>
        <translation>(no leído)</translation>
    </message>
    <message>
        <source>Programmed; the record is in the result log</source>
        <translation>Programado; la entrada está en el registro de resultados</translation>
    </message>
    <message>
        <source>Waiting for a module</source>
        <translation>Esperando un módulo</translation>
    </message>
    <message>
        <source>Time at %1: %2</source>
        <translation>Tiempo en %1: %2</translation>
    </message>
    <message>
        <source>%1: %2, duplicate module ID</source>
        <translation>%1: %2, ID de módulo duplicado</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>Module ID %1</source>
        <translation>ID del módulo %1</translation>
    </message>
    <message>
        <source>State at %1: %2</source>
        <translation>Estado en %1: %2</translation>
    </message>
    <message>
        <source>Progress at %1</source>
        <translation>Progreso en %1</translation>
    </message>
    <message>
        <source>Duplicate module ID at %1</source>
        <translation>ID de módulo duplicado en %1</translation>
    </message>
    <message>
        <source>Production - Tarvexa Quillark</source>
        <translation>Producción - Tarvexa Quillark</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Borrar</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Iniciar</translation>
    </message>
    <message>
        <source>Start programming (F5)</source>
        <translation>Iniciar la programación (F5)</translation>
    </message>
    <message>
        <source>S&amp;top</source>
        <translation>&amp;Detener</translation>
    </message>
    <message>
        <source>Finish the modules in progress and start no new one; a second Stop abandons them (Shift+F5)</source>
        <translation>Terminar los módulos en curso sin empezar ninguno nuevo; un segundo Detener los abandona (Mayús+F5)</translation>
    </message>
    <message>
        <source>Counters</source>
        <translation>Contadores</translation>
    </message>
    <message>
        <source>Modules</source>
        <translation>Módulos</translation>
    </message>
    <message>
        <source>No updates selected</source>
        <translation>No se ha seleccionado ninguna actualización</translation>
    </message>
    <message>
        <source>File not found: %1</source>
        <translation>Archivo no encontrado: %1</translation>
    </message>
    <message>
        <source>Enter the text to wait for on the console after the boot</source>
        <translation>Introduzca el texto que se espera en la consola tras el arranque</translation>
    </message>
    <message>
        <source>Choose the result log file</source>
        <translation>Elija el archivo del registro de resultados</translation>
    </message>
    <message>
        <source>Choose the CSV file, or clear &quot;Also write CSV&quot;</source>
        <translation>Elija el archivo CSV o desmarque «Escribir también CSV»</translation>
    </message>
    <message>
        <source>Programming a system image may overwrite the existing user app, and no new user app has been specified. Are you sure you want to continue?</source>
        <translation>Programar una imagen del sistema puede sobrescribir la aplicación de usuario existente y no se ha indicado ninguna aplicación de usuario nueva. ¿Seguro que desea continuar?</translation>
    </message>
    <message>
        <source>Result log: %1</source>
        <translation>Registro de resultados: %1</translation>
    </message>
    <message>
        <source>Result log: removed an incomplete last record (%1 bytes) left by an interrupted run</source>
        <translation>Registro de resultados: se eliminó una última entrada incompleta (%1 bytes) dejada por una ejecución interrumpida</translation>
    </message>
    <message>
        <source>No module port present</source>
        <translation>No hay ningún puerto de módulo</translation>
    </message>
    <message>
        <source>Watching for modules: plug them in</source>
        <translation>Esperando módulos: conéctelos</translation>
    </message>
    <message numerus="yes">
        <source>Programming %n module(s)</source>
        <translation>
            <numerusform>Programando %n módulo</numerusform>
            <numerusform>Programando %n módulos</numerusform>
        </translation>
    </message>
    <message>
        <source>Stopping</source>
        <translation>Deteniendo</translation>
    </message>
    <message>
        <source>Finishing the modules in progress at %1. Stop again abandons them.</source>
        <translation>Terminando los módulos en curso en %1. Detener de nuevo los abandona.</translation>
    </message>
    <message>
        <source>Abandoning the modules in progress at %1</source>
        <translation>Abandonando los módulos en curso en %1</translation>
    </message>
    <message>
        <source>%1; no new modules are started</source>
        <translation>%1; no se inicia ningún módulo nuevo</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Detenido</translation>
    </message>
    <message>
        <source>Finished</source>
        <translation>Finalizado</translation>
    </message>
    <message>
        <source>Programmed</source>
        <translation>Programados</translation>
    </message>
    <message>
        <source>Duplicates</source>
        <translation>Duplicados</translation>
    </message>
    <message>
        <source>Yield</source>
        <translation>Rendimiento</translation>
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
        <translation>Módulos por hora</translation>
    </message>
    <message>
        <source>(none chosen)</source>
        <translation>(ninguno elegido)</translation>
    </message>
    <message>
        <source>Modules are being programmed at %1. Abandon them and close the window?</source>
        <translation>Se están programando módulos en %1. ¿Abandonarlos y cerrar la ventana?</translation>
    </message>
    <message>
        <source>Production...</source>
        <translation>Producción...</translation>
    </message>
    <message>
        <source>Program many modules at once (Ctrl+Shift+P)</source>
        <translation>Programar muchos módulos a la vez (Ctrl+Mayús+P)</translation>
    </message>
    <message>
        <source>Production</source>
        <translation>Producción</translation>
    </message>
    <message>
        <source>Images (*.bin);;All files (*)</source>
        <translation>Imágenes (*.bin);;Todos los archivos (*)</translation>
    </message>
    <message>
        <source>%1 &lt;b&gt;%2&lt;/b&gt;</source>
        <extracomment>A counter: its name (%1) and its value in bold (%2).</extracomment>
        <translation>%1 &lt;b&gt;%2&lt;/b&gt;</translation>
    </message>
    <message>
        <source>The line database&apos;s password goes in ~/.pgpass or a service file, not in the URL: the window keeps its set-up in the settings</source>
        <translation>La contraseña de la base de datos de la línea va en ~/.pgpass o en un archivo de servicio, no en la URL: la ventana guarda su configuración en los ajustes</translation>
    </message>
    <message numerus="yes">
        <source>%n record(s) wait in %1 for the line database; they are delivered at the next start</source>
        <translation>
            <numerusform>%n registro espera en %1 a la base de datos de la línea; se entregará en el próximo inicio</numerusform>
            <numerusform>%n registros esperan en %1 a la base de datos de la línea; se entregarán en el próximo inicio</numerusform>
        </translation>
    </message>
    <message>
        <source>Release Packages (*.qpkg);;All files (*)</source>
        <translation>Paquetes de versión (*.qpkg);;Todos los archivos (*)</translation>
    </message>
    <message>
        <source>Choose either a release package or image files, not both.</source>
        <translation>Elija un paquete de versión o archivos de imagen, no ambos.</translation>
    </message>
    <message>
        <source>Only signed release packages are programmed here: choose a release package instead of image files.</source>
        <translation>Aquí solo se programan paquetes de versión firmados: elija un paquete de versión en lugar de archivos de imagen.</translation>
    </message>
</context>
<context>
    <name>quillark::RSSIViewDialog</name>
    <message numerus="yes">
        <source>Chart of the %n RSSI values in log order, in dBm</source>
        <translation>
            <numerusform>Gráfico de %n valor de RSSI en el orden del registro, en dBm</numerusform>
            <numerusform>Gráfico de los %n valores de RSSI en el orden del registro, en dBm</numerusform>
        </translation>
    </message>
    <message>
        <source>Histogram of the RSSI values, number of values per %1 dBm bin</source>
        <translation>Histograma de los valores de RSSI, número de valores por intervalo de %1 dBm</translation>
    </message>
    <message>
        <source>No RSSI data!</source>
        <translation>¡No hay datos de RSSI!</translation>
    </message>
    <message>
        <source>Save RSSI Log As</source>
        <translation>Guardar registro de RSSI como</translation>
    </message>
    <message>
        <source>Text Log (*.log);;Text Log (*.txt)</source>
        <translation>Registro de texto (*.log);;Registro de texto (*.txt)</translation>
    </message>
    <message>
        <source>Saving %1 failed:
%2</source>
        <translation>No se pudo guardar %1:
%2</translation>
    </message>
    <message>
        <source>%1 saved successfully</source>
        <translation>%1 se guardó correctamente</translation>
    </message>
</context>
</TS>
